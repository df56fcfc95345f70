#pragma once
// Symbols of the `Tessel` shared library: the library is built with hidden visibility and exports
// only what carries TESSEL_API.

#define TESSEL_API __attribute__((visibility("default")))
