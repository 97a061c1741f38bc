// The shared library's C exports live beside this file; only names starting with
// Optrinet_ leave the library (OptrinetAPI.map).
#include "OptrinetAPI.h"
