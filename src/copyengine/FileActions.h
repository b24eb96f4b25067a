#pragma once
// The shared vocabulary of progress reports: what a worker, the AES stream
// functions or the zip classes are doing, and the callback types through which
// they report it or ask their owner a question.
//
// Progress protocol of TFileProgressEvent:
//   - ACount < 0 opens a new step of AAction whose total is |ACount| bytes;
//     -1 stands for an unknown total (a handler shows no percentage for it).
//   - ACount >= 0 gives the bytes done so far within the current step; a 0
//     right after the opening report means "nothing done yet", not a new step.
//   - ASpeedLimit says whether the handler may hold this report back to
//     enforce a transfer speed limit. It is false for data that only goes to or
//     from memory or a temporary file; handlers ignore it in opening reports.
// The reporting thread waits until the handler returns, so a handler that
// returns late slows the transfer down; that is how the speed limit works.
// Handlers run in the thread of the worker that reports.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

namespace kelbrin {

// Ordinals are fixed: they travel in messages and logs.
enum TFileAction : int {
  acNone = 0,
  acCopy = 1,         // plain copies, stored zip entries
  acCompress = 2,     // deflating
  acUnCompress = 3,   // inflating
  acEncrypt = 4,      // encrypting
  acDecrypt = 5,      // decrypting
  acVerify = 6,       // verifying and comparing
  acZipVerify = 7,    // zip archive verification
  acAddVerify = 8,    // zip archive writer
  acFtpWrite = 9,     // FTP upload
  acFtpRead = 10,     // FTP download
  acScan = 11,        // scanning folders
  acZipCopy = 12,     // copy into a zip archive
  acSegmentCopy = 13, // copy of a zip segment; the run updates its total progress on it
  acPrepare = 14,     // reading a source without writing
};

// Progress of workers and of TEncryption (see the protocol above).
using TFileProgressEvent =
    std::function<void(TFileAction AAction, qint64 ACount, bool ASpeedLimit)>;
// Asked whether to stop; true = stop now.
using TStatusEvent = std::function<bool()>;
// Asked by the zip classes when a wait runs out; true = give up.
using TTimeOutEvent = std::function<bool()>;
// Confirmations such as "the disk is full, insert another one?"; true = confirmed.
using TConfirmEvent = std::function<bool()>;
// Numbered status texts.
using TGetNumStrProc = std::function<void(int Value, const QString &s)>;
// Hands out a list of strings (file lists) to be filled by the callee.
using TGetStrings = std::function<void(QStringList &AList)>;

} // namespace kelbrin
