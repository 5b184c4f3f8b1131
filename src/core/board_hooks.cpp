/*
 * Keeps one pointer per kind of record. The Install overload is picked by the record's type and
 * stores the address without copying, so a record must outlive its installation. Null clears that
 * slot alone; RemoveAll clears them all, CD media included.
 */
#include "core/board_hooks.h"

namespace BoardHooks {

Installed g_installed;

void Install(const SonyZN* hooks)
{
  g_installed.sony_zn = hooks;
}

void Install(const NamcoSystem10* hooks)
{
  g_installed.namco_system10 = hooks;
}

void Install(const NamcoSystem11* hooks)
{
  g_installed.namco_system11 = hooks;
}

void Install(const NamcoSystem12* hooks)
{
  g_installed.namco_system12 = hooks;
}

void Install(const KonamiGQ* hooks)
{
  g_installed.konami_gq = hooks;
}

void Install(const KonamiGV* hooks)
{
  g_installed.konami_gv = hooks;
}

void Install(const ATADrives* hooks)
{
  g_installed.ata = hooks;
}

void InstallCDMedia(CDImage* image)
{
  g_installed.cd_media = image;
}

void Install(const Lightguns* hooks)
{
  g_installed.lightguns = hooks;
}

void RemoveAll()
{
  g_installed = Installed();
}

} // namespace BoardHooks
