#include "Action.h"

namespace Http {

// Out of line so that the class's virtual table and type information live in this library.
Action::~Action() = default;

}  // namespace Http
