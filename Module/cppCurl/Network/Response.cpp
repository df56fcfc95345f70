#include "Response.h"

namespace Http {

// Out of line so that the class's virtual table and type information live in this library.
Response::~Response() = default;

}  // namespace Http
