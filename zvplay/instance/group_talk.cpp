#include "instance/group_talk.h"

CSyncPlay::~CSyncPlay() = default;
CDualTalk::~CDualTalk() = default;
