/*
 * Two text ciphers selected by mode "C" (cipher) or "D" (decipher): a chained additive XOR cipher
 * written as uppercase hex, and AES-256-CBC written as base64 of a random 16-byte IV followed by
 * the ciphertext of the text's UTF-16 bytes. Criptografar and CriptografarAES fetch the
 * installation's key and pass it to the matching ComChave function. For every entry point, empty
 * text or any other mode gives an empty string, and a bad key or bad input throws TError.
 */
#include "core/infra/Crypto.h"

#include "core/infra/Errors.h"
#include "core/infra/Installation.h"

#include <QRandomGenerator>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

// Each character adds to the byte before it, modulo 255, and the sum is
// XORed with the key's next byte; the text starts with the seed. Two sums
// read back alike (a NUL, or a 255 right after a byte that ciphered to 255):
// the encoder picks a seed whose chain avoids them.
QString Cifrar(const QString& texto, const QByteArray& key, int semente) {
  int s = semente;
  // The seed is the first two hex digits, so the output has 2 + 2 × size characters.
  QString out = QString("%1").arg(s, 2, 16, QChar('0')).toUpper();
  for (int i = 0; i < texto.size(); ++i) {
    // Example: seed 0x10, 'A' (65), key byte 0x05 gives (16+65)%255 = 81 = 0x51, then 0x51^0x05 =
    // 0x54, so the output is "1054".
    s = ((s + texto[i].unicode()) % 255) ^ static_cast<unsigned char>(key[i % key.size()]);
    out += QString("%1").arg(s, 2, 16, QChar('0')).toUpper();
  }
  return out;
}

QString Decifrar(const QString& texto, const QByteArray& key) {
  auto hexPair = [&](int pos) {
    bool ok = false;
    const int v = texto.mid(pos, 2).toInt(&ok, 16);
    if (!ok) throw TError("'" + texto.mid(pos, 2) + "' não é um valor hexadecimal válido");
    return v;
  };
  if (texto.size() < 2) throw TError("Texto cifrado inválido");
  int p = hexPair(0);
  QString out;
  // Stepping by two, a trailing odd digit is ignored. i follows the same key positions Cifrar
  // used.
  for (int pos = 2, i = 0; pos + 1 < texto.size(); pos += 2, ++i) {
    const int b = hexPair(pos);
    const int c = b ^ static_cast<unsigned char>(key[i % key.size()]);
    // This undoes the modulo. For "1054": p = 0x10, c = 0x54^0x05 = 81, so 81−16 = 65 ('A'). When
    // c equals p it yields 255, never 0.
    out += QChar(p < c ? c - p : c - p + 255);
    p = b;
  }
  return out;
}

}  // namespace

QString CriptografarComChave(const QString& modo, const QString& texto, const QString& chave, int semente) {
  if (texto.isEmpty() || (modo != "C" && modo != "D")) return {};
  // Checked before any use, since key[i % key.size()] needs at least one byte.
  if (chave.isEmpty()) throw TError("Chave de criptografia não configurada");
  const QByteArray key = chave.toLatin1();
  if (modo == "D") return Decifrar(texto, key);

  // One byte a character: beyond Latin-1 nothing can be stored as it is.
  for (const QChar ch : texto)
    if (ch.unicode() > 0xFF)
      throw TError("O texto contém o caractere \"" + QString(ch) +
                   "\", que não pode ser guardado cifrado: use só letras, números e símbolos do Latin-1");
  // A given seed contributes only its low byte. Otherwise the search starts at a random byte, so
  // equal texts usually cipher differently.
  const int primeira =
      semente >= 0 ? (semente & 0xFF) : static_cast<int>(QRandomGenerator::system()->bounded(256));
  // Each of the 256 seeds is tried at most once, and the first whose output deciphers back to the
  // text is returned.
  for (int n = 0; n < 256; ++n) {
    const QString cifrado = Cifrar(texto, key, (primeira + n) & 0xFF);
    if (Decifrar(cifrado, key) == texto) return cifrado;
  }
  throw TError("O texto não pode ser guardado cifrado sem mudar: tem caracteres nulos");
}

QString Criptografar(const QString& modo, const QString& texto) {
  if (texto.isEmpty() || (modo != "C" && modo != "D")) return {};
  return CriptografarComChave(modo, texto, Instalacao::ChaveCriptografar());
}

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray Aes(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& in) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw TError("AES indisponível");
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                        reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) != 1)
    throw TError("AES: chave inválida");
  // This leaves room for the padding block that EVP_CipherFinal_ex may add on encryption.
  QByteArray out(in.size() + 32, Qt::Uninitialized);
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                       reinterpret_cast<const unsigned char*>(in.constData()), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1)
    throw TError("AES: texto cifrado inválido");
  // Only the n1 + n2 bytes actually written are kept.
  out.truncate(n1 + n2);
  return out;
}

}  // namespace

QString CriptografarAESComChave(const QString& modo, const QString& texto, const QString& chave) {
  if (texto.isEmpty() || (modo != "C" && modo != "D")) return {};
  const QByteArray key = chave.toLatin1();
  if (key.size() != 32) throw TError("AES: a chave deve ter 32 caracteres");
  if (modo == "C") {
    QByteArray iv(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16) != 1) throw TError("AES: sem gerador aleatório");
    // These are the raw UTF-16 code units in host byte order, two bytes per character, so any
    // character survives.
    const QByteArray plain(reinterpret_cast<const char*>(texto.utf16()), texto.size() * 2);
    return QString::fromLatin1((iv + Aes(true, key, iv, plain)).toBase64());
  }
  const auto decoded = QByteArray::fromBase64Encoding(texto.trimmed().toLatin1());
  // The input must hold the 16-byte IV plus at least one whole 16-byte block.
  if (!decoded || decoded.decoded.size() < 32 || decoded.decoded.size() % 16 != 0)
    throw TError("AES: texto cifrado inválido");
  const QByteArray iv = decoded.decoded.left(16);
  const QByteArray plain = Aes(false, key, iv, decoded.decoded.mid(16));
  // An odd byte count cannot be split into UTF-16 code units.
  if (plain.size() % 2 != 0) throw TError("AES: texto cifrado inválido");
  return QString(reinterpret_cast<const QChar*>(plain.constData()), plain.size() / 2);
}

QString CriptografarAES(const QString& modo, const QString& texto) {
  if (texto.isEmpty() || (modo != "C" && modo != "D")) return {};
  return CriptografarAESComChave(modo, texto, Instalacao::ChaveAES());
}
