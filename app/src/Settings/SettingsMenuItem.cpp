/*
 * Copies, links and clears the nodes of the settings tree. Parents own their children through
 * shared pointers, while a child refers back weakly, so the two do not keep each other alive.
 */
#include "Settings/SettingsMenuItem.h"

// The shared-from-this link is the copy's own: a copy is not owned by the tree.
SettingsMenuItem::SettingsMenuItem(const SettingsMenuItem &other)
    : std::enable_shared_from_this<SettingsMenuItem>(), m_type(other.m_type), m_parent(other.m_parent),
      m_children(other.m_children), m_row(other.m_row), m_highlighted(other.m_highlighted),
      m_altHighlighted(other.m_altHighlighted), m_expanded(other.m_expanded),
      m_settingsPageId(other.m_settingsPageId), m_name(other.m_name) {}

SettingsMenuItem &SettingsMenuItem::operator=(const SettingsMenuItem &other) {
    if (this == &other)
        return *this;
    m_type = other.m_type;
    m_parent = other.m_parent;
    m_children = other.m_children;
    m_row = other.m_row;
    m_highlighted = other.m_highlighted;
    m_altHighlighted = other.m_altHighlighted;
    m_expanded = other.m_expanded;
    m_settingsPageId = other.m_settingsPageId;
    m_name = other.m_name;
    return *this;
}

// Goes down first, so a node still held elsewhere loses its children too.
void SettingsMenuItem::clearChildren() {
    for (const auto &c : m_children)
        c->clearChildren();
    m_children.clear();
}

void SettingsMenuItem::addChild(std::shared_ptr<SettingsMenuItem> child) {
    if (!child)
        return;
    // Runs before the append, so if it throws, the child list is unchanged.
    child->m_parent = shared_from_this(); // std::bad_weak_ptr for a node nobody owns
    m_children.push_back(child);
    // The row is the index just filled: the first child gets 0, the second 1.
    child->m_row = static_cast<int>(m_children.size()) - 1;
}

// The pointer is borrowed from this node; a row out of range gives null.
SettingsMenuItem *SettingsMenuItem::child(int row) const {
    if (row < 0 || row >= static_cast<int>(m_children.size()))
        return nullptr;
    return m_children[static_cast<size_t>(row)].get();
}
