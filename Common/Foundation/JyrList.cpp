/*
 * Instantiates the void* list here once, matching the header's extern template.
 */
#include "JyrList.h"

template class JyrListInner<void*>;
