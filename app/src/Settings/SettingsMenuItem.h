#pragma once
// The settings menu: a root, its sections and their entries. QML sees the nodes as
// values (copies); the tree owns them through shared pointers and a copy handed out
// shares the children but never writes back.
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class SettingsType {
    Q_GADGET
public:
    enum Enum { SettingsUnknown = 0, SettingsRoot = 1, SettingsSection = 2, SettingsItem = 3 };
    Q_ENUM(Enum)
};

// moc is not shown the base: a gadget's first base must itself be a gadget.
class SettingsMenuItem
#ifndef Q_MOC_RUN
    : public std::enable_shared_from_this<SettingsMenuItem>
#endif
{
    Q_GADGET
    Q_PROPERTY(SettingsType::Enum type READ type)
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted)
    Q_PROPERTY(bool altHighlighted READ altHighlighted)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(int settingsPageId READ settingsPageId WRITE setSettingsPageId)
public:
    SettingsMenuItem() = default;
    SettingsMenuItem(const SettingsMenuItem &other);
    SettingsMenuItem &operator=(const SettingsMenuItem &other);
    virtual ~SettingsMenuItem() = default;
    virtual void clearChildren();

    Q_INVOKABLE bool isValid() const {
        return m_type != SettingsType::SettingsUnknown;
    }
    Q_INVOKABLE int getChildCount() const {
        return static_cast<int>(m_children.size());
    }

    SettingsType::Enum type() const {
        return static_cast<SettingsType::Enum>(m_type);
    }
    bool highlighted() const {
        return m_highlighted;
    }
    void setHighlighted(bool value) {
        m_highlighted = value;
    }
    bool altHighlighted() const {
        return m_altHighlighted;
    }
    // A node without children is never expanded, whatever was stored.
    bool expanded() const {
        return m_expanded && !m_children.empty();
    }
    void setExpanded(bool value) {
        m_expanded = value && !m_children.empty();
    }
    QString name() const {
        return m_name;
    }
    void setName(const QString &value) {
        m_name = value;
    }
    // Stored in 8 bits: the page ids end at 24.
    int settingsPageId() const {
        return m_settingsPageId;
    }
    void setSettingsPageId(int value) {
        m_settingsPageId = static_cast<uint8_t>(value);
    }

    // Appends child and adopts it; this node must already be held by a shared pointer.
    void addChild(std::shared_ptr<SettingsMenuItem> child);
    const std::vector<std::shared_ptr<SettingsMenuItem>> &children() const {
        return m_children;
    }
    SettingsMenuItem *child(int row) const;
    std::shared_ptr<SettingsMenuItem> parent() const {
        return m_parent.lock();
    }
    int row() const {
        return m_row;
    }

protected:
    explicit SettingsMenuItem(SettingsType::Enum type) : m_type(type) {}

private:
    int m_type = SettingsType::SettingsUnknown;
    std::weak_ptr<SettingsMenuItem> m_parent;
    std::vector<std::shared_ptr<SettingsMenuItem>> m_children;
    int m_row = -1;
    bool m_highlighted = false;
    bool m_altHighlighted = false;
    bool m_expanded = false;
    uint8_t m_settingsPageId = 0;
    QString m_name;
};

class SettingsRoot : public SettingsMenuItem {
    Q_GADGET
public:
    SettingsRoot() : SettingsMenuItem(SettingsType::SettingsRoot) {}
    explicit SettingsRoot(const SettingsMenuItem &other) : SettingsMenuItem(other) {}
};

class SettingsSection : public SettingsMenuItem {
    Q_GADGET
public:
    SettingsSection() : SettingsMenuItem(SettingsType::SettingsSection) {}
    explicit SettingsSection(const SettingsMenuItem &other) : SettingsMenuItem(other) {}
};

class SettingsItem : public SettingsMenuItem {
    Q_GADGET
public:
    SettingsItem() : SettingsMenuItem(SettingsType::SettingsItem) {}
    explicit SettingsItem(const SettingsMenuItem &other) : SettingsMenuItem(other) {}
};

Q_DECLARE_METATYPE(SettingsMenuItem)
Q_DECLARE_METATYPE(SettingsSection)
Q_DECLARE_METATYPE(SettingsItem)
