/*
 * Holds the one definition of the registered message's number, which stays zero until start-up
 * sets it.
 */
#include "core/Suite.h"

UINT WM_ZELMO_RUD = 0;
