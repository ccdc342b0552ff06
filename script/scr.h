// scr: the older, line-oriented script language ("TEV-SCRIPT"). A script file is read whole and
// carried out statement by statement on the window thread, a budget of statements per step;
// waits and delays return to the event loop and the step goes on with events 8130 (the wait
// matched), 8135 (the step timer expired) and 8145 (the periodic step). Every command of the
// command table is a statement; the language's own statements are carried out here.
#pragma once

#include <string>
#include <vector>

// Loads a script file as the current script (a child of parent when parent is not null;
// parent is the current script). False when it cannot be read (reported).
bool scr_Load(bool asChild, const char* file);
// Starts a chain with the file: loads it and runs the first step. False when it did not start.
bool scr_Start(const char* file);
// Carries out statements: 0 at the start, -1 to cancel, or the event 8130, 8135 or 8145.
void scr_Step(long event);
// The step timer: 0 stops; 1..60000 ms a platform timer; more, a wall-clock deadline; a negative
// value asks whether the deadline passed (then 1, once).
int scr_SetTimer(long ms);
// Whether a chain runs.
bool scr_Running();
// The "*** Source:" and "*** Parsed:" lines a script error of this language ends with.
std::string scr_ErrorContext();

// The statements of a script's text as they would be carried out (read and substituted with
// the load defaults), without carrying them out: for the fuzz target and tests.
std::vector<std::string> scr_Statements(const std::string& text);
// Test access: the text and number values of the current script's variable ("" / 0 when none).
std::string scr_VarForTest(const char* name);
