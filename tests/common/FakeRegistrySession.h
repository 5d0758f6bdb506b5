#pragma once
// A stand-in for a prefix's running wineserver in logic tests: a registry in
// memory that records each batch it is given, installed while it lives, so
// that the stores take the route through Wine without Wine, a stand-in
// `wine` or a held lock.
#include "platform/registry/RegistrySession.h"
#include "platform/registry/WineRegText.h"

#include <QMap>
#include <functional>

namespace fake {

namespace reg = platform::reg;

class RegistrySession : public reg::RegistrySession {
public:
    RegistrySession() { reg::InstallRegistrySession(this); }
    ~RegistrySession() override { reg::InstallRegistrySession(nullptr); }

    struct Batch {
        bool read = false;
        QStringList keys;                 // reads: the keys, "HKEY_LOCAL_MACHINE\..."
        std::vector<reg::ScriptOp> ops;   // writes
        QDeadlineTimer deadline;          // the one the batch was given
    };
    std::vector<Batch> Batches;
    // Makes a batch fail (as a failing `reg` would) when it returns true.
    std::function<bool(const Batch&)> Refuse;
    // Makes a batch of writes say it succeeded and store nothing when it
    // returns true (as a `reg import` cut short was seen to).
    std::function<bool(const Batch&)> Drop;

    void Set(const QString& key, const QString& name, const reg::Value& value)
    {
        make(reg::foldCase(key)).insert(reg::foldCase(name), value);
    }
    void SetString(const QString& key, const QString& name, const QString& text) { Set(key, name, reg::Value::string(text)); }
    std::optional<reg::Value> Get(const QString& key, const QString& name) const
    {
        const auto k = keys_.constFind(reg::foldCase(key));
        if (k == keys_.constEnd() || !k->contains(reg::foldCase(name)))
            return std::nullopt;
        return k->value(reg::foldCase(name));
    }
    bool HasKey(const QString& key) const { return keys_.contains(reg::foldCase(key)); }
    int Writes() const { return count(false); }
    // The keys read that are not below any of `known` (below
    // HKEY_LOCAL_MACHINE): each cost a Wine program of its own.
    QStringList ReadOutside(const QStringList& known) const
    {
        QStringList outside;
        for (const Batch& b : Batches)
            for (const QString& key : b.keys) {
                const QString folded = reg::foldCase(key);
                bool named = false;
                for (const QString& k : known) {
                    const QString root = reg::foldCase(QStringLiteral("HKEY_LOCAL_MACHINE\\") + k);
                    named = named || folded == root || folded.startsWith(root + QLatin1Char('\\'));
                }
                if (!named)
                    outside << key;
            }
        return outside;
    }
    int Reads() const { return count(true); }

    std::vector<reg::KeyTree> ReadKeys(const std::vector<reg::KeyRef>& keys, const QString& what, QDeadlineTimer deadline) override
    {
        Batch b{true, {}, {}, deadline};
        for (const reg::KeyRef& k : keys)
            b.keys << reg::fullKeyName(k);
        Batches.push_back(b);
        if (Refuse && Refuse(b))
            throw platform::ERegistryException(QStringLiteral("Impossible de lire %1 : « reg export » a échoué (refusé).").arg(what));
        std::vector<reg::KeyTree> trees;
        for (const QString& key : b.keys) {
            const QString root = reg::foldCase(key);
            reg::KeyTree tree;
            for (auto it = keys_.constBegin(); it != keys_.constEnd(); ++it)
                if (it.key() == root || it.key().startsWith(root + QLatin1Char('\\'))) {
                    tree.exists = true;
                    tree.keys.insert(it.key(), it.value());
                }
            trees.push_back(tree);
        }
        return trees;
    }

    void Apply(const std::vector<reg::ScriptOp>& ops, const QString& what, QDeadlineTimer deadline) override
    {
        Batch b{false, {}, ops, deadline};
        Batches.push_back(b);
        if (Refuse && Refuse(b))
            throw platform::ERegistryException(QStringLiteral("Impossible d'enregistrer %1 : « reg import » a échoué (refusé).").arg(what));
        if (Drop && Drop(b))
            return;
        for (const reg::ScriptOp& op : ops) {
            const QString key = reg::foldCase(op.rootName + QLatin1Char('\\') + op.key);
            switch (op.kind) {
            case reg::ScriptOp::CreateKey: make(key); break;
            case reg::ScriptOp::SetValue: make(key).insert(reg::foldCase(op.name), op.value); break;
            case reg::ScriptOp::DeleteValue: make(key).remove(reg::foldCase(op.name)); break;
            case reg::ScriptOp::DeleteKey:
                for (const QString& k : keys_.keys())
                    if (k == key || k.startsWith(key + QLatin1Char('\\')))
                        keys_.remove(k);
                break;
            }
        }
    }

private:
    // Like `reg import`, every key on the path comes to exist.
    QHash<QString, reg::Value>& make(const QString& key)
    {
        for (qsizetype at = key.indexOf(QLatin1Char('\\')); at > 0; at = key.indexOf(QLatin1Char('\\'), at + 1))
            keys_[key.left(at)];
        return keys_[key];
    }
    int count(bool read) const
    {
        int n = 0;
        for (const Batch& b : Batches)
            n += b.read == read;
        return n;
    }
    QMap<QString, QHash<QString, reg::Value>> keys_; // by folded full name
};

} // namespace fake
