// The codecs of the storage forms: every choice of the task's options names
// exactly one form, the form the copy worker writes and the one its name
// tells, and a new copy replaces the other forms in the order the run
// deletes them.

#include "copyengine/FormCodec.h"
#include "foundation/FileConsts.h"

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

TEST(FormCodec, EveryChoiceNamesOneFormWithItsSuffixAndOperations) {
  const struct {
    bool Compress, Zip, Encrypt;
    TStoredForm Form;
    const char *Suffix;
    int Write, Read;
    TFormFamily Family;
  } cases[] = {
      {false, false, false, sfPlain, "", feoCopy, 0, ffPlain},
      {true, false, false, sfGz, ".gz", feoGzip, feoGunzip, ffPacked},
      {true, false, true, sfGze, ".gze", feoGzip, feoGunzip, ffPacked},
      {false, false, true, sfEnc, ".enc", feoEncrypt, feoDecrypt, ffSealed},
      // The single-file zip whatever else is chosen.
      {false, true, false, sfZip, ".zip", feoZip, feoZip, ffArchive},
      {true, true, false, sfZip, ".zip", feoZip, feoZip, ffArchive},
      {false, true, true, sfZip, ".zip", feoZip, feoZip, ffArchive},
      {true, true, true, sfZip, ".zip", feoZip, feoZip, ffArchive},
  };
  for (const auto &c : cases) {
    const TFormChoice choice{c.Compress, c.Zip, c.Encrypt};
    SCOPED_TRACE(c.Suffix);
    int chosen = 0;
    for (const TFormCodec *codec : FormCodecs())
      chosen += codec->Chosen(choice) ? 1 : 0;
    EXPECT_EQ(chosen, 1);
    const TFormCodec &codec = CodecFor(choice);
    EXPECT_EQ(codec.Form(), c.Form);
    EXPECT_EQ(codec.Suffix(), QString::fromLatin1(c.Suffix));
    EXPECT_EQ(codec.WriteOperation(), c.Write);
    EXPECT_EQ(codec.ReadOperation(), c.Read);
    EXPECT_EQ(codec.Family(), c.Family);
    // The options the form stands for choose it again, and its name tells it.
    EXPECT_EQ(&CodecFor(codec.Choice()), &codec);
    EXPECT_EQ(&CodecOf(c.Form), &codec);
    EXPECT_EQ(&CodecOfName(QStringLiteral("a/b.txt") + codec.Suffix()), &codec);
  }
}

TEST(FormCodec, NamesTellTheirFormByTheSuffixAlone) {
  const struct {
    const char *Name;
    TStoredForm Form;
  } cases[] = {
      {"x.GZ", sfGz},       {"x.tar.gZe", sfGze},  {"x.Enc", sfEnc},
      {"x.tar.ZIP", sfZip}, {".gz", sfPlain},      {"gz", sfPlain},
      {"x.gzip", sfPlain},  {"x.kllink", sfPlain}, {"x.gz.txt", sfPlain},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CodecOfName(QString::fromLatin1(c.Name)).Form(), c.Form) << c.Name;
  EXPECT_EQ(CodecOfExt(u"GZE").Form(), sfGze);
  EXPECT_EQ(CodecOfExt(u"").Form(), sfPlain);
  // Only a zip needs its archive to tell that it is a copy of one file.
  for (const TFormCodec *codec : FormCodecs())
    EXPECT_EQ(codec->ByNameAlone(), codec->Form() != sfZip) << codec->Suffix().toStdString();
}

TEST(FormCodec, ANewCopyReplacesTheOtherFormsInTheirOrder) {
  const auto others = [](TStoredForm own, bool compress, bool encrypt) {
    return OtherFormSuffixes(CodecOf(own), TFormChoice{compress, false, encrypt});
  };
  EXPECT_EQ(others(sfPlain, false, false), QStringList({".zip", ".gz", ".gze", ".enc"}));
  EXPECT_EQ(others(sfGze, true, true), QStringList({"", ".zip", ".gz", ".enc"}));
  EXPECT_EQ(others(sfZip, true, true), QStringList({"", ".gz", ".gze", ".enc"}));
  // A zip copy of a type that is not compressed keeps the encrypted file
  // beside it.
  EXPECT_EQ(others(sfZip, false, true), QStringList({"", ".gz", ".gze"}));
  // Those of the codec each choice chooses, as kept for every copy.
  for (const bool compress : {false, true})
    for (const bool zip : {false, true})
      for (const bool encrypt : {false, true}) {
        const TFormChoice choice{compress, zip, encrypt};
        EXPECT_EQ(OtherFormSuffixes(choice), OtherFormSuffixes(CodecFor(choice), choice))
            << compress << zip << encrypt;
      }
}

} // namespace
} // namespace kelbrin::test
