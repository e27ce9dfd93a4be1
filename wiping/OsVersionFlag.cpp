// Process-wide flag, false until the version probe finds Mac OS X 10.6.
bool OsIs106 = false;
