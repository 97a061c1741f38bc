#pragma once

#include "DeviceTree/DeviceTree_Items.h"

#include <QAbstractItemModel>
#include <QJSValue>

#include <functional>

class QJSEngine;

namespace DeviceTree {

class Manager;

// What the local and the cloud tree models share: one column, no data roles, the item
// as internal pointer, the invalid index for the root; navigation, highlight marks,
// expansion, enabling, paths and script walks. The model does not own the tree.
//
// What a model needs of the application comes in through hooks, so that it depends on
// Qt alone: saveConfig writes the configuration file (at most once per operation),
// connectItem opens an item in a video window, the engine wraps indexes for scripts.
class TreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using SaveConfig = std::function<void()>;
    using ConnectItem =
        std::function<void(QAbstractItemModel *model, const QModelIndex &index, int windowID)>;

    TreeModel(Manager *manager, Item *root);

    void setSaveConfig(SaveConfig save) { m_saveConfig = std::move(save); }
    void setConnectItem(ConnectItem connect) { m_connectItem = std::move(connect); }
    void setScriptEngine(QJSEngine *engine) { m_engine = engine; }
    Manager *manager() const { return m_manager; }
    Item *root() const { return m_root; }

    // The item behind an index: the root for the invalid index, null for an index of
    // another model.
    Item *itemFromIndex(const QModelIndex &index) const;
    QModelIndex indexOfItem(const Item *item) const;

    Q_INVOKABLE QModelIndex index(int row, int column,
                                  const QModelIndex &parent = QModelIndex()) const override;
    Q_INVOKABLE QModelIndex parent(const QModelIndex &index) const override;
    Q_INVOKABLE int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // An empty text for the display role of a row, nothing else.
    QVariant data(const QModelIndex &index, int role) const override;

    Q_INVOKABLE DeviceTree::Item item(const QModelIndex &index) const;
    Q_INVOKABLE void setHighlighted(const QModelIndex &index);
    Q_INVOKABLE void clearHighlighted(const QModelIndex &baseIndex = QModelIndex());
    Q_INVOKABLE QModelIndex getHighlighted(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE void setAltHighlighted(const QModelIndex &index);
    Q_INVOKABLE void clearAltHighlighted(const QModelIndex &baseIndex = QModelIndex());
    Q_INVOKABLE void setExpanded(const QModelIndex &index, bool expanded);
    Q_INVOKABLE void setEnabled(const QModelIndex &index, bool enabled);
    Q_INVOKABLE QModelIndex indexByPath(const QString &path) const;
    Q_INVOKABLE void connectItem(const QModelIndex &index, int windowID);
    Q_INVOKABLE void clearChildren(const QModelIndex &index);
    Q_INVOKABLE bool qmlForEach(const QJSValue &func, const QModelIndex &baseIndex = QModelIndex());

    // For the tree manager: the end of a reset begun by the model's beginReset.
    void endReset();

    // Walks the subtree below base in pre-order; f returns false to stop. For the proxies.
    bool forEachBelow(const QModelIndex &base, const std::function<bool(const QModelIndex &)> &f) const;
    QJSEngine *scriptEngine() const;

protected:
    // Holds the configuration write back until the outermost operation ends.
    class SaveBatch {
    public:
        explicit SaveBatch(TreeModel &model);
        ~SaveBatch();

    private:
        TreeModel &m_model;
    };

    void requestSave();
    void changed(const Item *item);
    void changedChildren(const Item *parent);
    // Finds or creates the folder path; folderType names the folder kind of this tree.
    // save: write the configuration afterwards (the cloud tree is never written).
    QModelIndex insertFolderPath(const QString &path, ItemType::Enum folderType,
                                 const std::function<Item *()> &makeFolder, bool save);
    // Places a new item beside or into the target (a folder of folderType or the root),
    // with the checks and messages of a drop; takes the item, deletes it when refused.
    QModelIndex insertDropped(Item *added, const QModelIndex &targetIndex, bool insertToFolder,
                              bool insertBefore, ItemType::Enum folderType, bool save);

private:
    void clearMark(Item *item, bool alt);
    void setMark(const QModelIndex &index, bool alt);

    Manager *m_manager;
    Item *m_root;
    SaveConfig m_saveConfig;
    ConnectItem m_connectItem;
    QJSEngine *m_engine = nullptr;
    int m_batchDepth = 0;
    bool m_savePending = false;
};

QStringList treePathParts(const QString &path);

// A copy of the item as T, or a default T marked invalid (QML tests isValid()).
template <typename T> T itemAs(const Item *item) {
    if (const T *typed = dynamic_cast<const T *>(item))
        return T(*typed);
    T invalid;
    invalid.markInvalid();
    return invalid;
}

} // namespace DeviceTree
