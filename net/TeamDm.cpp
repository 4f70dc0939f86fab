#include "net/TeamDm.h"
TTeamDm* TeamDm = nullptr;
