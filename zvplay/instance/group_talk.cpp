#include "instance/group_talk.h"

CSyncPlay::~CSyncPlay() = default;
