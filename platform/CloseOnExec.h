#pragma once
// Descriptors of ours that a started program must never inherit.

// Sets close-on-exec on every socket descriptor of the process that lacks it (the bus
// connections' sockets are made by libraries we do not control).
void MarkSocketsCloseOnExec();
