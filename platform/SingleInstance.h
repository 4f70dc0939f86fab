#pragma once
// A named marker that exists exactly as long as the process holding it: the bus name
// org.rudsuite.Mutex.<escaped name>, requested with do-not-queue on a private connection
// whose descriptor is close-on-exec.
#include <QString>

enum class TMutexResult { Created, AlreadyExists, Failed };

TMutexResult CreateNamedMutex(const QString& name);
