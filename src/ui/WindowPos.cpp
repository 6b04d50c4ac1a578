/*
 * Stores window bounds and column widths in a config section and restores them. The loaders pass
 * the widget's present values as defaults, so a missing or non-numeric entry leaves that part as
 * it is.
 */
#include "ui/WindowPos.h"

#include "util/IniFile.h"

#include <QHeaderView>
#include <QWidget>

namespace mirelo {

void LoadWindowBounds(const IniFile& config, const QString& section, QWidget* w)
{
    const int top = config.readInteger(section, QStringLiteral("Top"), w->y());
    const int left = config.readInteger(section, QStringLiteral("Left"), w->x());
    const int width = config.readInteger(section, QStringLiteral("Width"), w->width());
    const int height = config.readInteger(section, QStringLiteral("Height"), w->height());
    w->move(left, top);
    w->resize(width, height);
    // Maximised after the move and resize, so the stored bounds are the ones the window returns to
    // when it is restored.
    if (config.readBool(section, QStringLiteral("Maxi"), false))
        w->setWindowState(w->windowState() | Qt::WindowMaximized);
}

void SaveWindowBounds(IniFile& config, const QString& section, const QWidget* w)
{
    config.writeBool(section, QStringLiteral("Maxi"), w->isMaximized());
    if (w->isMaximized())
        return;
    config.writeInteger(section, QStringLiteral("Top"), w->y());
    config.writeInteger(section, QStringLiteral("Left"), w->x());
    config.writeInteger(section, QStringLiteral("Width"), w->width());
    config.writeInteger(section, QStringLiteral("Height"), w->height());
}

void LoadColumnWidths(const IniFile& config, const QString& section, QHeaderView* header, int count)
{
    // Sections go by logical index, so a width stays with its column even if the user has dragged
    // the column elsewhere.
    for (int i = 0; i < count; ++i)
        header->resizeSection(i, config.readInteger(section, QStringLiteral("ColWidth%1").arg(i), header->sectionSize(i)));
}

void SaveColumnWidths(IniFile& config, const QString& section, const QHeaderView* header, int count)
{
    for (int i = 0; i < count; ++i)
        config.writeInteger(section, QStringLiteral("ColWidth%1").arg(i), header->sectionSize(i));
}

} // namespace mirelo
