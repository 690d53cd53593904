// The updater's texts by language, and the choice of a set by the kit's
// active language.
#include "texts/update_texts.hpp"

#include <quira_kit/i18n/active_language.hpp>

#include <array>
#include <optional>
#include <utility>

namespace update_kit {
namespace {

using quira_kit::Language;

// Holds one constant set of interface texts per language and picks the set that matches the host's
// active language. update_texts asks the kit for that language and hands it to texts_of, which
// tests English and the two Chinese variants directly and looks the others up by code in by_code.
// English is also the answer when no language is set or no code matches. The sets are compile-time
// constants that view string literals, so a lookup shares no mutable state and needs no set-up
// call.
constexpr UpdateTexts english{
    .title = "Software Update",
    .automatic_label = "Automatically check for updates",
    .check_label = "Check for updates",
    .checking_label = "Checking…",
    .up_to_date_text = "You are up to date",
    .new_version_label = "New version",
    .download_label = "Download update",
    .downloading_label = "Downloading",
    .show_installer_label = "Show downloaded installer",
    .install_label = "Install update",
    .preparing_label = "Preparing installation…",
    .ready_text = "Update ready. Save your work, quit the app normally, then reopen it.",
    .incomplete_text = "Update did not complete",
};

// Designated initialisers must follow the field order of UpdateTexts, and a field left out would
// compile as an empty text, so a new field needs a line in each set. The new_version_label here
// means "can be updated to", so it reads on into the version pill beside it in the ready card.
constexpr UpdateTexts simplified_chinese{
    .title = "软件更新",
    .automatic_label = "自动检查更新",
    .check_label = "检查更新",
    .checking_label = "正在检查…",
    .up_to_date_text = "已是最新版本",
    .new_version_label = "可更新到",
    .download_label = "下载更新",
    .downloading_label = "正在下载",
    .show_installer_label = "显示已下载的安装包",
    .install_label = "安装更新",
    .preparing_label = "正在准备安装…",
    .ready_text = "更新已准备好。请保存工作，正常退出应用后再打开。",
    .incomplete_text = "更新未完成",
};

// Written with its own vocabulary, not converted character by character: the installer is 安裝程式
// here and 安装包 in the simplified set. Edit the two sets separately.
constexpr UpdateTexts traditional_chinese{
    .title = "軟體更新",
    .automatic_label = "自動檢查更新",
    .check_label = "檢查更新",
    .checking_label = "正在檢查…",
    .up_to_date_text = "已是最新版本",
    .new_version_label = "可更新至",
    .download_label = "下載更新",
    .downloading_label = "正在下載",
    .show_installer_label = "顯示已下載的安裝程式",
    .install_label = "安裝更新",
    .preparing_label = "正在準備安裝…",
    .ready_text = "更新已準備就緒。請儲存工作，正常結束應用程式後重新開啟。",
    .incomplete_text = "更新未完成",
};

// The show_installer_label speaks of the downloaded "file", and incomplete_text says that the
// update could not be done.
constexpr UpdateTexts japanese{
    .title = "ソフトウェア更新",
    .automatic_label = "更新を自動的に確認",
    .check_label = "更新を確認",
    .checking_label = "確認中…",
    .up_to_date_text = "最新バージョンです",
    .new_version_label = "新しいバージョン",
    .download_label = "更新をダウンロード",
    .downloading_label = "ダウンロード中",
    .show_installer_label = "ダウンロード済みのファイルを表示",
    .install_label = "更新をインストール",
    .preparing_label = "インストールの準備中…",
    .ready_text = "更新の準備ができました。作業を保存し、アプリを終了して開き直してください。",
    .incomplete_text = "更新できませんでした",
};

// The incomplete_text heads the incomplete callout and both error callouts, so a translation has
// to suit a failed check as well as a failed installation; this one says the update cannot be
// completed.
constexpr UpdateTexts korean{
    .title = "소프트웨어 업데이트",
    .automatic_label = "자동으로 업데이트 확인",
    .check_label = "업데이트 확인",
    .checking_label = "확인 중…",
    .up_to_date_text = "최신 버전입니다",
    .new_version_label = "새 버전",
    .download_label = "업데이트 다운로드",
    .downloading_label = "다운로드 중",
    .show_installer_label = "다운로드한 설치 파일 보기",
    .install_label = "업데이트 설치",
    .preparing_label = "설치 준비 중…",
    .ready_text = "업데이트가 준비되었습니다. 작업을 저장하고 앱을 종료한 후 다시 여세요.",
    .incomplete_text = "업데이트를 완료할 수 없습니다",
};

// The ready_text gives its instructions as infinitives, which avoids choosing between formal and
// informal address.
constexpr UpdateTexts german{
    .title = "Softwareupdate",
    .automatic_label = "Automatisch nach Updates suchen",
    .check_label = "Nach Updates suchen",
    .checking_label = "Suche läuft…",
    .up_to_date_text = "Die Version ist aktuell",
    .new_version_label = "Neue Version",
    .download_label = "Update laden",
    .downloading_label = "Download läuft",
    .show_installer_label = "Geladene Installationsdatei anzeigen",
    .install_label = "Update installieren",
    .preparing_label = "Installation wird vorbereitet…",
    .ready_text = "Update bereit. Arbeit speichern, App beenden und erneut öffnen.",
    .incomplete_text = "Update fehlgeschlagen",
};

// The apostrophes in preparing_label and ready_text are the typographic ’, not the ASCII one, so a
// search for the ASCII form misses them.
constexpr UpdateTexts french{
    .title = "Mises à jour",
    .automatic_label = "Rechercher automatiquement les mises à jour",
    .check_label = "Rechercher une mise à jour",
    .checking_label = "Recherche en cours…",
    .up_to_date_text = "Votre version est à jour",
    .new_version_label = "Nouvelle version",
    .download_label = "Télécharger la mise à jour",
    .downloading_label = "Téléchargement",
    .show_installer_label = "Afficher le programme téléchargé",
    .install_label = "Installer la mise à jour",
    .preparing_label = "Préparation de l’installation…",
    .ready_text =
        "Mise à jour prête. Enregistrez votre travail, quittez puis rouvrez l’application.",
    .incomplete_text = "Échec de la mise à jour",
};

// Addresses the user informally ("Guarda tu trabajo"), unlike the French set, which uses the
// formal "votre".
constexpr UpdateTexts spanish{
    .title = "Actualizaciones",
    .automatic_label = "Buscar actualizaciones automáticamente",
    .check_label = "Buscar actualizaciones",
    .checking_label = "Buscando…",
    .up_to_date_text = "La versión está actualizada",
    .new_version_label = "Nueva versión",
    .download_label = "Descargar actualización",
    .downloading_label = "Descargando",
    .show_installer_label = "Mostrar el instalador descargado",
    .install_label = "Instalar actualización",
    .preparing_label = "Preparando la instalación…",
    .ready_text =
        "Actualización lista. Guarda tu trabajo, cierra la aplicación y vuelve a abrirla.",
    .incomplete_text = "No se pudo actualizar",
};

// Uses Brazilian wording such as "Baixar" and "aplicativo"; by_code offers this set for the plain
// code "pt".
constexpr UpdateTexts portuguese{
    .title = "Atualizações",
    .automatic_label = "Verificar atualizações automaticamente",
    .check_label = "Verificar atualizações",
    .checking_label = "Verificando…",
    .up_to_date_text = "A versão está atualizada",
    .new_version_label = "Nova versão",
    .download_label = "Baixar atualização",
    .downloading_label = "Baixando",
    .show_installer_label = "Mostrar o instalador baixado",
    .install_label = "Instalar atualização",
    .preparing_label = "Preparando a instalação…",
    .ready_text = "Atualização pronta. Salve seu trabalho, feche e reabra o aplicativo.",
    .incomplete_text = "Falha na atualização",
};

// The button says "Скачать" while the progress label says "Загрузка", so the two download texts do
// not share a word stem.
constexpr UpdateTexts russian{
    .title = "Обновление программы",
    .automatic_label = "Автоматически проверять обновления",
    .check_label = "Проверить обновления",
    .checking_label = "Проверка…",
    .up_to_date_text = "Установлена актуальная версия",
    .new_version_label = "Новая версия",
    .download_label = "Скачать обновление",
    .downloading_label = "Загрузка",
    .show_installer_label = "Показать загруженный установщик",
    .install_label = "Установить обновление",
    .preparing_label = "Подготовка к установке…",
    .ready_text = "Обновление готово. Сохраните работу, закройте и снова откройте приложение.",
    .incomplete_text = "Не удалось обновить",
};

// The languages other than English and Chinese, matched by their code in
// this order.
constexpr std::array<std::pair<std::string_view, const UpdateTexts*>, 7> by_code{{
    {"de", &german},
    {"ja", &japanese},
    {"es", &spanish},
    {"fr", &french},
    {"ko", &korean},
    {"pt", &portuguese},
    {"ru", &russian},
}};

// Returns a reference to one of the constant sets, so the result stays valid for the whole run.
const UpdateTexts& texts_of(std::optional<Language> language) noexcept {
    // The empty case is tested first, because the comparisons below dereference the optional.
    if (!language || *language == Language::en) {
        return english;
    }
    // Both Chinese sets are chosen by language constant and have no entry in by_code, so removing
    // either test would send that language to the English fallback.
    if (*language == Language::zh_cn) {
        return simplified_chinese;
    }
    if (*language == Language::zh_hant) {
        return traditional_chinese;
    }
    const std::string_view code = language->code();
    // The whole code has to match: "de" finds the German set, while a longer code that merely
    // begins with "de" would not.
    for (const auto& [candidate, texts] : by_code) {
        if (candidate == code) {
            return *texts;
        }
    }
    // Reached when a language has no entry in by_code, so a language added to the kit shows
    // English until it gets a set and an entry here.
    return english;
}

} // namespace

// Returns a copy of the chosen set, which copies the views but not the characters they point to.
UpdateTexts update_texts(const quira_kit::Host& host) noexcept {
    return texts_of(quira_kit::active_language(host));
}

} // namespace update_kit
