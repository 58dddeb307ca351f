#pragma once
// A name=value list shared between the UI thread and workers. It keeps the
// semantics the program relies on: names compare without regard to case,
// order of first insertion is kept, and setting a name to an empty text
// removes it. Every access takes the list's lock.
#include <QMutex>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class TKeyValueList {
public:
  QString Value(const QString& name) const;
  void SetValue(const QString& name, const QString& value);
  bool Contains(const QString& name) const;
  // Sets the value only when the name is absent; true when it was set. Lets a
  // worker claim a key (a request in flight) without a race.
  bool SetIfAbsent(const QString& name, const QString& value);
  void Remove(const QString& name);
  void Clear();
  int Count() const;
  // "name=value" lines, as the logs window shows them.
  QString Text() const;

private:
  int IndexOf(const QString& name) const;
  mutable QMutex FLock;
  std::vector<std::pair<QString, QString>> FItems;
};
