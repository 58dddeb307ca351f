/*
 * Each public method takes FLock and then finds the name with IndexOf, a linear case-insensitive
 * scan. Erasing keeps the remaining items in order, and no name is ever stored twice, because both
 * insert paths check for it first.
 */
#include "core/infra/KeyValueList.h"

// Takes no lock of its own, so it must be called with FLock held. Returns the first match, or -1.
int TKeyValueList::IndexOf(const QString& name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].first.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

QString TKeyValueList::Value(const QString& name) const {
  QMutexLocker l(&FLock);
  const int i = IndexOf(name);
  return i < 0 ? QString() : FItems[i].second;
}

void TKeyValueList::SetValue(const QString& name, const QString& value) {
  QMutexLocker l(&FLock);
  const int i = IndexOf(name);
  if (value.isEmpty()) {
    if (i >= 0) FItems.erase(FItems.begin() + i);
  } else if (i >= 0) {
    FItems[i].second = value;
  } else {
    FItems.emplace_back(name, value);
  }
}

bool TKeyValueList::Contains(const QString& name) const {
  QMutexLocker l(&FLock);
  return IndexOf(name) >= 0;
}

bool TKeyValueList::SetIfAbsent(const QString& name, const QString& value) {
  QMutexLocker l(&FLock);
  // An empty value is refused, so the list never holds an empty text.
  if (value.isEmpty() || IndexOf(name) >= 0) return false;
  FItems.emplace_back(name, value);
  return true;
}

void TKeyValueList::Remove(const QString& name) {
  QMutexLocker l(&FLock);
  const int i = IndexOf(name);
  if (i >= 0) FItems.erase(FItems.begin() + i);
}

void TKeyValueList::Clear() {
  QMutexLocker l(&FLock);
  FItems.clear();
}

int TKeyValueList::Count() const {
  QMutexLocker l(&FLock);
  return static_cast<int>(FItems.size());
}

QString TKeyValueList::Text() const {
  QMutexLocker l(&FLock);
  QStringList out;
  // Lines are joined without a trailing newline, and an empty list gives "".
  for (const auto& [k, v] : FItems) out << k + "=" + v;
  return out.join('\n');
}
