#pragma once
// The lifetime of a marketplace token as its grant reply gives it, and how
// long before its expiry a token of that lifetime is renewed.
#include <QJsonValue>
#include <QtGlobal>

namespace VidaToken {

// A lifetime that is missing, unreadable, zero or negative: the token is used
// this long (never "already expired").
constexpr qint64 kPadraoSeg = 10 * 60;
// The longest lifetime taken: a larger one is cut to it, so the expiry
// written stays a sane date.
constexpr qint64 kMaximoSeg = 24 * 60 * 60;

// The reply's lifetime in seconds ("expiresIn", "expires_in"): a JSON number,
// or a text holding only a number; anything else counts as kPadraoSeg. The
// result is between 1 and kMaximoSeg.
qint64 Segundos(const QJsonValue& valor);

// How long before its expiry a token of vidaSeg seconds is renewed: a quarter
// of its life, at most maximoSeg. An unknown lifetime (0) gives maximoSeg.
qint64 MargemRenovacaoSeg(qint64 vidaSeg, qint64 maximoSeg);

}  // namespace VidaToken
