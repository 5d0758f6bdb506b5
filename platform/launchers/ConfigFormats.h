#pragma once
// The few file formats launchers keep their settings in, read just far enough
// to find a prefix, a name and a Wine program: a subset of YAML, Valve's
// key/value text (VDF) and shell-style KEY=VALUE lines. Pure functions over
// bytes; none of them touches a disk.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

namespace platform::launchers {

// Scalars of a YAML document in block style (what PyYAML writes), keyed by
// their path of mapping keys joined by '.' ("game.prefix"). Everything below a
// list item, a block scalar or a flow collection is skipped, since no key we
// need lives there. Plain and quoted scalars may go on over more indented
// lines, folded to one space, as YAML folds them.
// Nothing when the text is no such document; `error` then says why and where.
std::optional<QHash<QString, QString>> readYamlScalars(const QByteArray& text, QString* error);

// One key of a VDF text: a string value, or a block of keys.
struct VdfEntry {
    QString key;
    QString value;
    bool block = false;
    std::vector<VdfEntry> children;

    // The first child whose key matches, without regard to case (Steam's own
    // files spell "LibraryFolders" and "libraryfolders" alike).
    const VdfEntry* child(const QString& name) const;
};
// The top-level keys; nothing when a string or a block is left open, or a
// brace stands where a key must; `error` then says why and where.
std::optional<std::vector<VdfEntry>> readVdf(const QByteArray& text, QString* error);

// KEY=VALUE lines (PlayOnLinux's prefix settings); other lines are skipped.
QHash<QString, QString> readKeyValueLines(const QByteArray& text);

// Steam's binary key/value format (userdata/<user>/config/shortcuts.vdf), in
// the same entries as the text form: a string as it stands, a 32-bit integer
// as its unsigned decimal text (Steam stores a shortcut's appid signed), a
// 64-bit integer as its decimal text, a float as its text. Blocks nest at most
// 32 deep. Nothing when a string, an integer or a block runs past the end, or
// a type byte is unknown; `error` then says why and at which byte. Bytes after
// the top level's end are ignored, as Steam's own readers ignore them.
std::optional<std::vector<VdfEntry>> readBinaryVdf(const QByteArray& bytes, QString* error);

// The app id of a non-Steam shortcut without one of its own, as Steam derives
// it (and names its compatdata folder): the CRC-32 of its target and name in
// UTF-8, with the top bit set.
quint32 shortcutAppId(const QString& exe, const QString& appName);

// An INI file as Python's configparser reads it (Lutris's lutris.conf):
// "section.key" to value, keys in lower case as configparser gives them;
// `key = value` or `key: value`, comments from '#' or ';' at a line's start.
QHash<QString, QString> readIniValues(const QByteArray& text);

} // namespace platform::launchers
