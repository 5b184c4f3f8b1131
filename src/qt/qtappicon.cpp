#include "qt/qthost.h"

// Built on first use, after the resource bundle is registered, and kept until exit.
const QIcon& QtHost::GetAppIcon()
{
  static const QIcon icon(QStringLiteral(":/icons/vorlax.svg"));
  return icon;
}
