#pragma once
// The Media SDK status texts Qsvdec prints on standard output.

// "\n <text>. <file> <line>\n" for a status from -1 to -20, "\n No error.\n" for any other.
void PrintMfxStatus(int status, const char* file, int line);
// As PrintMfxStatus, but a negative status outside -20..-1 prints its code instead.
void PrintMfxError(int status, const char* file, int line);
