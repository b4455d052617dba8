// The environment and the switch character.
#pragma once

namespace dos {

const char* getenv(const char* name);      // nullptr when unset
int setenv(const char* name, const char* value);  // value nullptr: remove; E_BADENV for a bad name
unsigned char getswchar();  // INT 21h 3700h: '/' unless DOSSWITCHAR names another

}  // namespace dos
