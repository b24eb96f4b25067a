#pragma once
// Password-based AES stream encryption, the one encryption scheme of every
// backup format of the program (encrypted gzip copies, encrypted single files,
// AES zip entries) and of the stored passwords.
//
// An encrypted stream is, in this order:
//   salt (8, 12 or 16 bytes by key mode 1, 2, 3)
//   password verifier (2 bytes)
//   ciphertext (exactly as long as the plaintext)
//   authentication code (10 bytes)
// Keys come from PBKDF2-HMAC-SHA1 (1000 iterations) over password and salt:
// AES key, then HMAC key (each 16, 24 or 32 bytes), then the 2-byte verifier.
// The cipher is AES in counter mode with a little-endian counter over bytes 0-7
// of the counter block, starting at 1; the code is HMAC-SHA1 over the
// ciphertext, cut to its first 10 bytes. This is the data part of an AES zip
// entry, so zip archives and single files share one implementation.
//
// Authentication: decrypted bytes are only good once the code has been checked.
// DecryptBlock hands out plaintext before the check (the data is streamed), so
// callers must write it to a staging place and keep it only when ReadTrailer
// returns true or DecryptStreamEx returns orOk.
//
// Thread-safety: an object holds the state of one running stream; it is used by
// one thread at a time. It may be handed from worker to worker between streams.

#include "copyengine/FileActions.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QIODevice;

namespace kelbrin {

class TAesKeyDeriver;
struct TAesKeySet;

enum TOpResult : int { orOk = 0, orError = 1, orUserBreak = 2 };

constexpr int AesMaxPasswordLength = 128; // longer passwords are cut to this many bytes
constexpr int AesVerifierSize = 2;
constexpr int AesMacSize = 10;
constexpr int AesPbkdf2Iterations = 1000;

// Salt bytes of a key mode (1, 2, 3 -> 8, 12, 16); 0 for any other value.
int AesSaltSize(int keyMode);
// AES key bytes of a key mode (1, 2, 3 -> 16, 24, 32); 0 for any other value.
int AesKeySize(int keyMode);

// PBKDF2 (PKCS #5) with HMAC-SHA1; empty on failure.
QByteArray Pbkdf2HmacSha1(const QByteArray &password, const QByteArray &salt, int iterations,
                          int length);

// HMAC-SHA1 over data given in any number of pieces.
class THmacSha1 {
public:
  THmacSha1();
  ~THmacSha1();
  THmacSha1(const THmacSha1 &) = delete;
  THmacSha1 &operator=(const THmacSha1 &) = delete;
  // Starts a new code under key; false on failure.
  [[nodiscard]] bool Init(const void *key, qsizetype keyLen);
  [[nodiscard]] bool Update(const void *data, qsizetype len);
  // The 20-byte code (empty on failure); Init must come before the next Update.
  [[nodiscard]] QByteArray Final();

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// AES (16-, 24- or 32-byte key) in counter mode with the counter of the
// encrypted streams: a little-endian integer over bytes 0-7 of the 16-byte
// counter block (bytes 8-15 stay zero), incremented before each block, so the
// first block uses the value 1. Unused keystream bytes carry over between
// calls, so the split of the data into calls does not change the result.
class TAesCtrLe {
public:
  TAesCtrLe();
  ~TAesCtrLe();
  TAesCtrLe(const TAesCtrLe &) = delete;
  TAesCtrLe &operator=(const TAesCtrLe &) = delete;
  // Sets the key and resets the counter to 0; false for another key length.
  [[nodiscard]] bool Init(const void *key, qsizetype keyLen);
  // XORs the keystream onto len bytes in place (encrypts and decrypts).
  [[nodiscard]] bool Transform(void *data, qsizetype len);
  // The bare block cipher: encrypts whole 16-byte blocks in place (len a
  // multiple of 16); the keystream is made with it.
  [[nodiscard]] bool EncryptBlocks(void *data, qsizetype len);

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The 8-bit form of a password typed by the user: Windows-1252 when every
// character has a Windows-1252 code, else UTF-8. Both forms are what other
// systems holding the same backups derive from the same text.
QByteArray PasswordToBytes(const QString &password);

class TCrypt {
public:
  // Keeps the first 128 bytes of Password; buffer of ABufSize bytes (a default
  // of 64 KiB when ABufSize < 1); key mode from AMode as SetKeyMode does.
  TCrypt(const QByteArray &Password, int AMode, int ABufSize);
  virtual ~TCrypt(); // overwrites password, buffer and key material
  TCrypt(const TCrypt &) = delete;
  TCrypt &operator=(const TCrypt &) = delete;

  int KeyMode() const { return FMode; }
  // 1 to 3 are taken unchanged. Any other value (0 = "let the password choose")
  // clears FixedKey and derives the mode from the password length in bytes:
  // below 32 gives 1, 32 to 47 gives 2, 48 or more gives 3.
  void SetKeyMode(int AMode);
  // True after construction; false once SetKeyMode has derived the mode.
  bool FixedKey() const { return FFixedKey; }
  // Called before each buffer of the stream functions; it blocks while the
  // owner of the worker holds the work paused. Empty = never pause.
  void SetEvent(std::function<void()> AWait) { FEvent = std::move(AWait); }

  int GetHeaderSize() const { return AesSaltSize(FMode) + AesVerifierSize; }
  int GetTrailerSize() const { return AesMacSize; }

  // Draws a fresh random salt, derives the keys and writes salt and verifier.
  [[nodiscard]] bool WriteHeader(QIODevice &sDest);
  // Encrypts BLen bytes in place and adds the ciphertext to the code. Blocks
  // of any length may follow each other. False before a header or on an
  // internal failure of the cipher (the buffer is then not usable).
  [[nodiscard]] bool EncryptBlock(void *Buffer, qint64 BLen);
  // Writes the 10-byte authentication code.
  [[nodiscard]] bool WriteTrailer(QIODevice &sDest);

  // Reads the salt (length by the current key mode), derives the keys and
  // checks the verifier. False for a wrong password or an unreadable header.
  [[nodiscard]] bool ReadHeader(QIODevice &sSource);
  // Adds the ciphertext to the code, then decrypts in place. The plaintext is
  // not authenticated until ReadTrailer returns true.
  [[nodiscard]] bool DecryptBlock(void *Buffer, qint64 BLen);
  // The two halves of EncryptBlock and DecryptBlock, for streams whose cipher
  // and code run in two threads: CipherBlock XORs the keystream onto the
  // bytes (encrypts or decrypts in place), AuthBlock adds ciphertext to the
  // code. EncryptBlock is CipherBlock then AuthBlock of the same bytes,
  // DecryptBlock AuthBlock then CipherBlock. The halves keep separate state,
  // so one thread may run one half while another thread runs the other, each
  // half in the stream's order. Between header and trailer neither changes
  // what the other reads; on false the caller stops the stream.
  [[nodiscard]] bool CipherBlock(void *Buffer, qint64 BLen);
  [[nodiscard]] bool AuthBlock(const void *Buffer, qint64 BLen);
  // Reads 10 bytes and compares them with the computed code: true only when
  // every byte of the stream so far is authentic.
  [[nodiscard]] bool ReadTrailer(QIODevice &sSource);

  // Key derivation ahead of the streams (AesKeys.h). From the second header
  // it writes on, an object takes fresh salts with keys made on spare cores.
  // A reader that knows the salt of a stream it will read (in key mode
  // keyMode) may ask for its keys early; ReadHeader then takes them.
  void PrefetchKeys(int keyMode, const QByteArray &salt);

protected:
  // Lets this object take its keys from the helpers of source (created
  // there if needed), so that several objects of one password running
  // streams side by side share one set of helper threads. Both objects
  // must have the same password. Call it from the thread that uses source.
  void ShareKeyDerivation(TCrypt &source);
  const QByteArray &Password() const { return FPwd; }

public:
protected:
  // Header with a given salt (its length must fit the key mode); used by
  // WriteHeader and by tests that need a known stream.
  [[nodiscard]] bool WriteHeaderWithSalt(QIODevice &sDest, const QByteArray &salt);
  [[nodiscard]] bool DeriveKeys(const QByteArray &salt, quint8 verifier[AesVerifierSize]);
  void WaitIfPaused() const;
  char *Buffer() const { return FBuffer.get(); }
  qint64 BufSize() const { return FBufSize; }

private:
  struct TFCryptContext;
  // The helpers of a key mode (1..3), created on first use.
  std::shared_ptr<TAesKeyDeriver> &Deriver(int keyMode);
  [[nodiscard]] bool UseKeys(const TAesKeySet &keys, quint8 verifier[AesVerifierSize]);

  int FMode = 1;
  int FHeadersWritten = 0;
  std::shared_ptr<TAesKeyDeriver> FDerivers[3];
  bool FFixedKey = true;
  std::unique_ptr<TFCryptContext> FCryptCtx;
  QByteArray FPwd;
  qint64 FBufSize = 0;
  std::unique_ptr<char[]> FBuffer;
  std::function<void()> FEvent;
};

class TEncryption : public TCrypt {
public:
  TEncryption(const QByteArray &Password, int AMode, int ABufSize);

  // A new object of the same password, key mode and buffer size for a
  // stream that runs beside this object's: it shares this object's key
  // helpers (this object must outlive nothing of it; either may go first).
  // Call it from the thread that uses this object.
  std::unique_ptr<TEncryption> Sibling();

  // Called with (acEncrypt or acDecrypt, bytes done in this stream, SpeedLimit)
  // after each buffer, in the calling thread. No opening report is sent.
  void SetOnProgress(TFileProgressEvent AOnProgress) { FOnProgress = std::move(AOnProgress); }

  // Encrypts the rest of sSource into sDest (header, data, code). orUserBreak
  // when CancelEncryption returns true after a buffer; no code is written then.
  [[nodiscard]] TOpResult EncryptStreamEx(QIODevice &sSource, QIODevice &sDest, bool SpeedLimit,
                                          const TStatusEvent &CancelEncryption = {});
  [[nodiscard]] bool EncryptStream(QIODevice &sSource, QIODevice &sDest, bool SpeedLimit);

  // Decrypts an encrypted stream of SLength bytes (salt, verifier, ciphertext
  // and code together) from the current position of sSource. With sDest null
  // only the password and the code are checked. A wrong password fails at the
  // header, before anything is written; damaged data fails at the end, after
  // all of it was written: anything written to sDest is invalid unless the
  // result is orOk. A source that ends early gives orError.
  [[nodiscard]] TOpResult DecryptStreamEx(QIODevice &sSource, QIODevice *sDest, qint64 SLength,
                                          bool SpeedLimit,
                                          const TStatusEvent &CancelDecryption = {});
  [[nodiscard]] bool DecryptStream(QIODevice &sSource, QIODevice *sDest, qint64 SLength,
                                   bool SpeedLimit);

private:
  void Progress(TFileAction action, qint64 count, bool speedLimit) const;
  TFileProgressEvent FOnProgress;
};

} // namespace kelbrin
