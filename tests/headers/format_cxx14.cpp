// Must not compile: the typed header refuses a standard before C++17 by name.
#include "MultiLangFormat.h"
