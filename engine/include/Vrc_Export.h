// Export macro of the classes that channel modules share, and the mark for
// code that calls their classes from a module that does not link them.
#pragma once

#define VRC_API __attribute__((visibility("default")))

// The sanitizer's dynamic type check needs a class's type information at link
// time. The engine reaches these channels through modules it loads at run time
// and never links, so its functions that call them carry this mark.
#define VRC_UNCHECKED_CALL __attribute__((no_sanitize("vptr")))
