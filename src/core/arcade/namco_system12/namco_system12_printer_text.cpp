// The Techno Drive printer's built-in texts: the skill and group names, the section titles, the
// practice advice per skill and the frames and comments the analysis section prints.
#include "core/arcade/namco_system12/namco_system12_printer.h"

namespace NamcoSystem12
{
namespace
{

// Constant tables of UTF-16 text are gathered into one structure, which the rest of the printer
// reads through a single accessor. The tables are tied together by position: a skill's number
// selects its name and its three lines of advice, so entries must be reordered in both tables
// together. The opening and closing phrases are halves of one sentence, with the full-width
// bracket opened in one and closed in the other.
constexpr std::array<std::u16string_view, TechnoDriveText::SKILLS> SKILL_NAMES = {
  u"高速適応力", u"度胸",     u"スピン走行",     u"車幅感覚", u"ジャンプ技術",
  u"スムーズ走行", u"動体視力", u"パワー制御能力", u"連続集中走行", u"決断力",
  u"状況判断",   u"思考リンク走行", u"誘導反射", u"反応速度", u"バック走行",
};

constexpr std::array<std::u16string_view, 3> GROUP_NAMES = {u"手技", u"足技", u"実技"};

// Skill n starts at index 3 * (n - 1), so skill 4 owns entries 9 to 11. A missing line would still
// compile and leave an empty view at the end, with later skills shifted.
constexpr std::array<std::u16string_view, TechnoDriveText::SKILLS * 3> ADVICE = {
  u"高速では視線を遠くに置きましょう。",
  u"速度に合わせて車間距離を広く取りましょう。",
  u"合流では早めに加速しましょう。",
  u"迷わずに落ち着いて操作しましょう。",
  u"自信を持ってアクセルを踏みましょう。",
  u"危険を感じたら無理をせず止まりましょう。",
  u"カーブの手前で十分に減速しましょう。",
  u"急なハンドル操作は避けましょう。",
  u"滑ったら進みたい方向を見ましょう。",
  u"車の四隅の位置を意識しましょう。",
  u"狭い道ではゆっくり進みましょう。",
  u"ミラーで左右の間隔を確かめましょう。",
  u"段差の前では速度を落としましょう。",
  u"着地の時はハンドルをまっすぐにしましょう。",
  u"路面の変化を早めに見つけましょう。",
  u"アクセルはゆっくり踏み込みましょう。",
  u"ブレーキは早めに軽くかけましょう。",
  u"ハンドルは滑らかに回しましょう。",
  u"周りの動きを広く見ましょう。",
  u"信号と標識を早めに確認しましょう。",
  u"歩行者の動きに注意しましょう。",
  u"坂道ではアクセルを一定に保ちましょう。",
  u"発進は静かに行いましょう。",
  u"エンジンの回転を上げすぎないようにしましょう。",
  u"長い運転では休憩を取りましょう。",
  u"最後まで気を抜かずに走りましょう。",
  u"同じ姿勢を保ち疲れを減らしましょう。",
  u"交差点では早めに判断しましょう。",
  u"進むか止まるかをはっきり決めましょう。",
  u"迷った時は安全な方を選びましょう。",
  u"周りの車の動きを予測しましょう。",
  u"天候に合わせて速度を変えましょう。",
  u"先の信号を見て準備しましょう。",
  u"次の操作を先に考えておきましょう。",
  u"道順を頭に入れて走りましょう。",
  u"見た情報をすぐ操作につなげましょう。",
  u"合図に素早く従いましょう。",
  u"誘導員の指示をよく見ましょう。",
  u"矢印の方向へ落ち着いて進みましょう。",
  u"急な飛び出しに備えましょう。",
  u"足をブレーキの近くに置きましょう。",
  u"危険に気付いたらすぐ減速しましょう。",
  u"後退では後ろを直接確かめましょう。",
  u"ゆっくりとハンドルを回しましょう。",
  u"車庫入れは何度も練習しましょう。",
};

constexpr std::array<std::u16string_view, 4> SECTION_TITLES = {u"現在の運転技術レベル", u"総合評価", u"解析結果",
                                                              u"トレーニングメニュー"};

constexpr std::u16string_view COURAGE_COMMENT =
  u"度胸の評価が低めでした。運転では迷いが事故につながることがあります。交差点や合流では、周りをよく見たうえで、"
  u"進むと決めたら落ち着いて操作しましょう。怖いと感じる場面ほど、速度を落として余裕を作ることが大切です。余裕が"
  u"あれば判断に自信が持てます。まずは広くて安全な場所で、発進と停止、車線変更を何度も練習しましょう。慣れてきた"
  u"なら少しずつ交通量の多い道にも挑戦してみましょう。焦らず、確実な操作を一つずつ積み重ねることが、本当の度胸を"
  u"育てます。";
constexpr std::u16string_view FALLBACK_COMMENT =
  u"この項目の解析結果はまだありません。次回の運転でもう一度評価します。いつも安全運転を心がけて、楽しく練習を続けて"
  u"いきましょう。";
// Sizes count UTF-16 units, so an edit that changes a comment's length must change its number here
// too.
static_assert(COURAGE_COMMENT.size() == 221 && FALLBACK_COMMENT.size() == 63);

} // namespace

const TechnoDriveText& GetTechnoDriveText()
{
  // Static storage keeps the returned reference valid for the whole run. The designated
  // initialisers must follow the order of the members in the header.
  static constexpr TechnoDriveText text = {
    .skill_names = SKILL_NAMES,
    .group_names = GROUP_NAMES,
    .advice = ADVICE,
    .section_titles = SECTION_TITLES,
    .weakness_open = u"あなたは次の技術が苦手なようです。［",
    .weakness_close = u"］を練習しましょう。",
    .strength_open = u"あなたの得意な技術は［",
    .strength_close = u"］です。この調子で続けましょう。",
    .subtitle = u"運転技術革命指導書",
    .header_title = u"テクノドライブ",
    .namco = u"namco",
    .courage_comment = COURAGE_COMMENT,
    .fallback_comment = FALLBACK_COMMENT,
  };
  return text;
}

} // namespace NamcoSystem12
