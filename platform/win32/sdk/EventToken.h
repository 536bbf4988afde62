// The SDK's header asks for this name; mingw-w64 ships it in lower case.
#include <eventtoken.h>
