#include "qt/arcadecontrollerbindingwidget.h"
#include "qt/controllersettingswindow.h"

#include "core/arcade/arcade_input.h"

#include <QtCore/QPointer>

#include <array>

namespace {
constexpr std::array<const char*, 7> TYPE_TEXTS = {"None",     "Arcade Controls",   "Trackball",    "Lightgun",
                                                   "Driving / Racing", "Tokimeki Controls", "Mahjong Panel"};
} // namespace

ArcadeControllerBindingWidget::ArcadeControllerBindingWidget(QWidget* parent, ControllerSettingsWindow* window,
                                                             u32 port)
  : QWidget(parent), m_window(window), m_port(port)
{
}

ArcadeControllerBindingWidget::~ArcadeControllerBindingWidget() = default;

QString ArcadeControllerBindingWidget::GetControllerTypeText(u8 controller_type)
{
  if (controller_type >= TYPE_TEXTS.size())
    return tr("Not Connected");
  return QString::fromLatin1(TYPE_TEXTS[controller_type]);
}

std::string ArcadeControllerBindingWidget::getConfigSection() const
{
  return "ArcadeControllerPort" + std::to_string(m_port + 1);
}

u8 ArcadeControllerBindingWidget::getControllerType() const
{
  const ArcadeInput::GamePortDefaults* definition = m_window->getGamePortDefinition();
  if (m_window->isGameMode() && definition)
    return definition->ports[m_port].controller_type;
  return ArcadeInput::ParseControllerTypeSetting(
    m_window->readStringSetting(getConfigSection().c_str(), "Type", "none"));
}

void ArcadeControllerBindingWidget::clearBindings()
{
  const std::string section = getConfigSection();
  for (const char* key : ArcadeInput::GetPortBindingKeys())
    m_window->removeSetting(section.c_str(), key);
}

void ArcadeControllerBindingWidget::scheduleRebuild()
{
  if (m_rebuild_pending)
    return;
  m_rebuild_pending = true;
  QMetaObject::invokeMethod(
    this,
    [page = QPointer<ArcadeControllerBindingWidget>(this), window = QPointer<ControllerSettingsWindow>(m_window)]() {
      if (!page)
        return;
      page->m_rebuild_pending = false;
      if (window)
        window->updatePortLabel(page->m_port, GetControllerTypeText(page->getControllerType()));
    },
    Qt::QueuedConnection);
}
