/*
 * Supplies the message patterns and edition names from which a one-line system description is put
 * together. The patterns use numbered markers as QString::arg fills them, and the numbers shift
 * between the two: the kernel is %4 with a version but %3 without, so each needs its own argument
 * list. No blank stands between %1 and %2, so "Abc" and "Home Server" would give "AbcHome Server
 * (": a separating blank has to come in with an argument. Rewording a text also changes its
 * catalogue key, and existing translations no longer match it.
 */
#pragma once
// Texts of the system description. They are translated where they are
// shown; the English text is the catalogue key.

namespace kelbrin {

// One-line description: name, edition, version, kernel release, bitness.
inline constexpr const char *rsSysVersionFormat = "%1%2 (Version %3, Kernel %4, %5)";
// The same without a version (rolling releases).
inline constexpr const char *rsSysNoVersionFormat = "%1%2 (Kernel %3, %4)";
inline constexpr const char *rs64BitEdition = "64-bit Edition";
inline constexpr const char *rs32BitEdition = "32-bit Edition";
// The trailing blank is part of the text and of its key, because the failed format follows
// directly: "%q" gives "Format error: %q".
inline constexpr const char *rsFormatError = "Format error: ";

inline constexpr const char *rsEdUltimate = "Ultimate Edition";
inline constexpr const char *rsEdHomeBasic = "Home Basic";
inline constexpr const char *rsEdHomePremium = "Home Premium";
inline constexpr const char *rsEdEnterprise = "Enterprise";
inline constexpr const char *rsEdBusiness = "Business";
// "(full)" here pairs with "(core)" in rsEdStandardServerCore; the datacenter and enterprise texts
// pair the same way.
inline constexpr const char *rsEdStandardServer = "Server Standard Edition (full)";
inline constexpr const char *rsEdDatacenterServer = "Server Datacenter (full)";
inline constexpr const char *rsEdSmallBusinessServer = "Small Business Server";
inline constexpr const char *rsEdEnterpriseServer = "Server Enterprise (full)";
inline constexpr const char *rsEdStarter = "Starter Edition";
inline constexpr const char *rsEdDatacenterServerCore = "Server Datacenter (core)";
inline constexpr const char *rsEdStandardServerCore = "Server Standard Edition (core)";
inline constexpr const char *rsEdEnterpriseServerCore = "Server Enterprise (core)";
inline constexpr const char *rsEdEnterpriseServerIa64 =
    "Server Enterprise for Itanium-based Systems";
inline constexpr const char *rsEdWebServer = "Web Server Edition";
inline constexpr const char *rsEdClusterServer = "Cluster Server";
inline constexpr const char *rsEdHomeServer = "Home Server";
inline constexpr const char *rsEdStorageExpressServer = "Storage Server Express";
inline constexpr const char *rsEdStorageStandardServer = "Storage Server Standard";
inline constexpr const char *rsEdStorageWorkgroupServer = "Storage Server Workgroup";
inline constexpr const char *rsEdStorageEnterpriseServer = "Storage Server Enterprise";
inline constexpr const char *rsEdServerForSmallBusiness = "Essential Server";
inline constexpr const char *rsEdSmallBusinessServerPremium = "Small Business Server Premium";
// Its counterpart rsEdWebServer has no "(full)", so a core text cannot be derived by swapping
// suffixes.
inline constexpr const char *rsEdWebServerCore = "Web Server Edition (core)";
inline constexpr const char *rsEdMediumBusinessManagement = "Essential Business Management Server";
inline constexpr const char *rsEdMediumBusinessSecurity = "Essential Business Security Server";
inline constexpr const char *rsEdMediumBusinessMessaging = "Essential Business Messaging Server";
inline constexpr const char *rsEdServerFoundation = "Server Foundation";
inline constexpr const char *rsEdHomePremiumServer = "Home Premium Server";
// The final V marks the variant without Hyper-V, not the one with it.
inline constexpr const char *rsEdServerForSmallBusinessV = "Essential Server without Hyper-V";
inline constexpr const char *rsEdHyperV = "Hyper-V Server";
inline constexpr const char *rsEdProfessional = "Professional";
inline constexpr const char *rsEdProfessionalWmc = "Professional with Media Center";
inline constexpr const char *rsEdUnlicensed = "Unlicensed product";

} // namespace kelbrin
