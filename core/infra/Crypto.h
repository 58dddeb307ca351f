#pragma once
// The two ciphers of stored credentials. Modo "C" enciphers, "D" deciphers;
// any other mode, or an empty text, gives an empty text.
#include <QString>

// Keyed hexadecimal cipher (a stored marketplace password). The key is the 12-character
// installation value [CHAVES] CRIPTOGRAFAR. "D" of text that is not
// hexadecimal throws TError. "C" always deciphers to the text itself: where a
// seed would lose a character another is used, and a text the format cannot
// carry (a character beyond Latin-1, NULs no seed keeps) throws TError.
QString Criptografar(const QString& modo, const QString& texto);
// The same cipher with an explicit key and, for "C", the seed tried first
// (tests).
QString CriptografarComChave(const QString& modo, const QString& texto, const QString& chave, int semente = -1);

// AES-256-CBC with PKCS#7 padding over the UTF-16LE text; the output is Base64
// of the 16-byte random initialisation vector followed by the ciphertext. The
// key is the 32-character installation value [CHAVES] AES, its characters
// being the key bytes. Throws TError on a bad key or a text that does not
// decipher.
QString CriptografarAES(const QString& modo, const QString& texto);
QString CriptografarAESComChave(const QString& modo, const QString& texto, const QString& chave);
