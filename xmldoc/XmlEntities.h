// Character entity names known to the text decoder: the five XML names and the HTML 4 set.
#pragma once

#include <string_view>

// Code point of an entity name: an exact match first, then the name with ASCII letters folded
// to lower case ("AMP" -> "amp"). 0 when the name is unknown.
int LookupXmlEntity(std::string_view name);
