#include "net/CtrlDm.h"
TCtrlDm* CtrlDm = nullptr;
