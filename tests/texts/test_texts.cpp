/*
 * Tests the app's text tables and how a locale picks one. textsFor loads a table from the shared
 * delegate and blocks until its coroutine ends. The parameterised test checks that only the
 * language of a locale picks the table: Chinese and English are supported, and every other
 * language gets the English table. Other tests pin exact characters in chosen texts, the lookups
 * by key and by property, and that the delegate never asks to reload. A last test checks how
 * LocalizationScope resolves preferred languages and installs the current table.
 */
#include <app_locallizations.h>
#include <app_locallizations_delegate.h>
#include <velmora_config.h>

#include <QCoroTask>
#include <gtest/gtest.h>

#include <memory>

using velmora::app::AppLocalizations;
using velmora::app::AppLocalizationsDelegate;
using velmora::app::LocalizationScope;

namespace {

std::unique_ptr<AppLocalizations> textsFor(const QString& localeName)
{
    // QCoro::waitFor keeps the event loop running until the load task finishes, so each test gets
    // a finished table. The tests dereference the returned pointer without checking it for null.
    return QCoro::waitFor(AppLocalizationsDelegate::delegate().load(QLocale(localeName)));
}

struct LocaleCase {
    const char* locale;
    const char* language;
    bool supported;
};

class LocaleChoice : public ::testing::TestWithParam<LocaleCase> {};

}  // namespace

TEST_P(LocaleChoice, PicksTheTableByLanguageAlone)
{
    // For example, zh_Hant_HK still gives "zh", since script and territory play no part. fr_FR
    // gives "en" while isSupported stays false, so falling back to English does not make a locale
    // supported.
    const LocaleCase c = GetParam();
    const auto texts = textsFor(QString::fromLatin1(c.locale));
    EXPECT_EQ(texts->getUseLanguage(), QString::fromLatin1(c.language));
    EXPECT_EQ(AppLocalizationsDelegate::delegate().isSupported(QLocale(QString::fromLatin1(c.locale))), c.supported);
    EXPECT_EQ(texts->toGenerate(), c.language == std::string("zh") ? QStringLiteral("去生成") : QStringLiteral("Generate"));
}

// en_GB maps to English and counts as supported. ja_JP and fr_FR fall back to English yet report
// unsupported.
INSTANTIATE_TEST_SUITE_P(Locales, LocaleChoice,
                         ::testing::Values(LocaleCase{"zh_CN", "zh", true}, LocaleCase{"zh_TW", "zh", true},
                                           LocaleCase{"zh_Hant_HK", "zh", true}, LocaleCase{"zh", "zh", true},
                                           LocaleCase{"en_US", "en", true}, LocaleCase{"en_GB", "en", true},
                                           // The withdrawn code for Hebrew reads as "he": not supported.
                                           LocaleCase{"iw_IL", "en", false}, LocaleCase{"fr_FR", "en", false},
                                           LocaleCase{"ja_JP", "en", false}));

TEST(Texts, CarryTheirExactCharacters)
{
    const auto en = textsFor(QStringLiteral("en_US"));
    const auto zh = textsFor(QStringLiteral("zh_CN"));
    // The address is read from config as UTF-8. The English text must end with it, and the Chinese
    // text must place it between a fixed lead-in and a fixed ending.
    const QString address = QString::fromUtf8(velmora::config::apiKeyPageAddress);

    // Full-width tilde and comma where the texts have them, ASCII elsewhere.
    EXPECT_EQ(en->networking(), QStringLiteral("Waiting for CHAT GPT response ,Please try again later") + QChar(0xFF5E));
    EXPECT_EQ(zh->networking().back(), QChar(0xFF5E));
    EXPECT_EQ(en->networkErrorTips(), QStringLiteral("Connecting server fail") + QChar(0xFF0C) +
                                          QStringLiteral("Please ensure connected in a Open Ai available network"));
    EXPECT_EQ(en->sendmessage(), QStringLiteral("say something~"));
    EXPECT_EQ(en->enterKeyTips(), QStringLiteral("Please Enter Open AI API Key~"));

    // Splitting on the newline checks that both halves keep their spaces: a trailing one on the
    // first half and a leading one on the second.
    EXPECT_EQ(en->noConversationTips().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("There is no chat session "), QStringLiteral(" Try add it")}));
    EXPECT_EQ(zh->noConversationTips(), QStringLiteral("暂无聊天会话\n 去添加"));

    EXPECT_TRUE(address.endsWith(QStringLiteral("/account/api-keys")));
    EXPECT_TRUE(en->jumpRegisterInfo().endsWith(QStringLiteral("generate your api key from ") + address));
    EXPECT_EQ(zh->jumpRegisterInfo(), QStringLiteral("本应用是由ChatGPT提供支持的客户端。我们没有在我的数据库中存储任何第三方Api Key。所以第一步，你应该从") +
                                          address + QStringLiteral("生成你的Api密钥"));

    // The app name is the same whichever table is loaded.
    EXPECT_EQ(en->appname(), zh->appname());
    // delete is a C++ keyword, so the accessor carries a trailing underscore. sendmessage and
    // sendMessage below are two distinct accessors that differ only in case.
    EXPECT_EQ(en->delete_(), QStringLiteral("Delete conversation"));
    EXPECT_EQ(zh->iosDelete(), QStringLiteral("删除"));
    EXPECT_EQ(zh->sendmessage(), QStringLiteral("说点什么吧~"));
    EXPECT_EQ(zh->sendMessage(), QStringLiteral("发送消息"));
}

// A text fetched by key and one read as a property name give the same entry, as delete and
// deleteText show. An unknown key gives a non-null variant whose string is empty.
TEST(Texts, QmlReadsAbsentAndEmptyTextsApart)
{
    const auto en = textsFor(QStringLiteral("en_US"));
    EXPECT_EQ(en->text(QStringLiteral("delete")).toString(), QStringLiteral("Delete conversation"));
    EXPECT_EQ(en->property("deleteText").toString(), QStringLiteral("Delete conversation"));
    EXPECT_EQ(en->property("copyBtnTitle").toString(), QStringLiteral("Copy"));
    EXPECT_FALSE(en->text(QStringLiteral("noSuchKey")).isNull());
    EXPECT_TRUE(en->text(QStringLiteral("noSuchKey")).toString().isEmpty());
}

TEST(Delegate, NeverReloads)
{
    const AppLocalizationsDelegate other;
    // shouldReload returns false both against a fresh delegate and against the shared delegate
    // itself.
    EXPECT_FALSE(AppLocalizationsDelegate::delegate().shouldReload(other));
    EXPECT_FALSE(AppLocalizationsDelegate::delegate().shouldReload(AppLocalizationsDelegate::delegate()));
}

TEST(LocalizationScope, ResolvesPreferredLanguagesAgainstEnglishThenChinese)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale china(QLocale::Chinese, QLocale::China);
    EXPECT_EQ(LocalizationScope::resolve({QStringLiteral("zh-TW")}), china);
    EXPECT_EQ(LocalizationScope::resolve({QStringLiteral("en-GB")}), us);
    EXPECT_EQ(LocalizationScope::resolve({QStringLiteral("fr-FR"), QStringLiteral("zh-CN")}), china);
    EXPECT_EQ(LocalizationScope::resolve({QStringLiteral("ja-JP")}), us);
    EXPECT_EQ(LocalizationScope::resolve({}), us);

    auto& scope = LocalizationScope::instance();
    // After reset, no table is installed, so of() returns null. Loading the Chinese locale
    // installs its table, and the final reset leaves none behind for later tests.
    scope.reset();
    EXPECT_EQ(AppLocalizations::of(), nullptr);
    scope.load(china);
    ASSERT_NE(AppLocalizations::of(), nullptr);
    EXPECT_EQ(AppLocalizations::of()->confirm(), QStringLiteral("确定"));
    scope.reset();
}
