#include "shell/NavMainForm.h"
TNavMainForm* NavMainForm = nullptr;
