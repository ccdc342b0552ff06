// Learn mode: a dialogue with the host recorded while the user types, turned into wait ("W="),
// send ("S=") and secret ("P=", typed without echo) steps joined with "|", and written as a
// REXX script or handed to a host directory entry.
#pragma once

#include <string>

// Starts a recording (a new one replaces a running one): for a REXX script, or for the login
// of the host directory entry named.
void scr_LearnStart(bool toEntry, const char* entry);
// Ends it: the steps go to the entry, or the script is written to saveAs (asked when null or
// empty). Returns the script's file name ("" when none was written).
std::string scr_LearnStop(const char* saveAs);
// The receive and send paths while recording.
void scr_LearnReceived(unsigned char c);
void scr_LearnSent(unsigned char c);

// The conversion, for tests: raw records ("I"/"O"/"P" and a byte each) into steps, and steps
// into the REXX script's text.
std::string scr_LearnSteps(const std::string& raw);
std::string scr_LearnScript(const std::string& steps);
// The raw recording's file (the private runtime directory, the instance in its name).
std::string scr_LearnFile();
// Where an entry's learned login goes (the host directory sets it; by default it is logged).
extern void (*scr_StoreLearned)(const char* entry, const std::string& steps);
