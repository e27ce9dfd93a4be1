#pragma once

// The marker that records, once per machine, that the end-user agreement was accepted:
// "/var/tmp/.NorquilTemp/.NorquilWipe/.AgreementFile" holding "Agree", CR, LF.
//
// /var/tmp is writable by everybody, so the marker counts only when both of its folders are real
// folders (not links) owned by root and writable by nobody else, and the marker itself is a
// regular file there (a link never counts). Anything else reads as "not accepted".

// True when the marker's first line is exactly "Agree".
bool ReadAgreementMarker();

// Makes the two folders when they are missing and writes the marker afresh, never through a
// link. False (and nothing written) when a folder is missing, foreign or open to others.
bool WriteAgreementMarker();
