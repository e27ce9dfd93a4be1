#pragma once

#include <QString>

// Launch Services' URL opener. On the simulated Mac the address is recorded, one line each, in
// <root>/.macsim/opened-urls.log (which tests read); only on the real root ("/") is it also
// handed to the desktop's own opener.
namespace platform {

bool openUrl(const QString &url);

// The host path of the record.
QString openedUrlsLog();

} // namespace platform
