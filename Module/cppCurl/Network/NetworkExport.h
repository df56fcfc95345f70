#pragma once
// Symbols of the `network` shared library: the library is built with hidden visibility and
// exports only what carries NETWORK_API.

#define NETWORK_API __attribute__((visibility("default")))
