#pragma once
// How this process presents an exception. A library without a user interface, or with its
// console option on, writes it to standard output in a console program (as a web page when a
// web server runs it); otherwise, and in every other program, the dialog shows it.
#include <windows.h>

#include "dialog/box/win/DialogEnvironment.h"

// The presentation of a program image; gatewaySet: the web server's marker variable is set.
TPresentation ImagePresentation(HMODULE image, bool gatewaySet);

// The presentation of the running process, from its main program and its environment.
TPresentation ProcessPresentation();

// The console option is off unless the program that carries the library turns it on before
// the library starts; Conduvex.dll never does.
void SetConsoleOption(bool on);

// Tells the dialog and the request handling how this process presents exceptions.
void SetUpPresentation();
