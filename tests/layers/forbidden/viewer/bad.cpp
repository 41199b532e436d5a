// No Qt in core.
#include <QString>
#include <vector>
