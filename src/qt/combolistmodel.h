// The list behind a combo box whose items are replaced as a whole: a text and a Qt::UserRole
// value per row, held in one vector, so that refilling copies shared strings instead of creating
// an item object per row, and a box refilled with the items it had sees no change. The box's own
// insertItem and clear still work (the settings binder inserts its "Use Global Setting" row so).
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <span>
#include <vector>

class ComboListModel final : public QAbstractListModel
{
  Q_OBJECT

public:
  struct Item
  {
    QString text;
    QVariant data;
  };
  using Items = std::vector<Item>;

  explicit ComboListModel(QObject* parent = nullptr);
  ~ComboListModel() override;

  // Makes the list a copy of `items`. Only rows that differ are copied, and views are told only
  // what differs: the rows whose text or data changed, then the rows removed from or added at
  // the end.
  void replaceItems(std::span<const Item> items);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
  Items m_items;
};
