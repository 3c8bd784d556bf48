// The reference for the list's scrolling: 5,200 plain rows of the same
// height and texts, all in the page from the start, with no script of
// their own. What the browser needs to scroll them is the floor the list's
// own frames are compared with.
const cells = ['Maren Weber', 'Re: quarterly report', 'I had a look at the numbers and they seem right to me.', 'Inbox', '09:41'];

export function referencePage(rows = 5200) {
  const row = `<div class="row">${cells.map((c) => `<span>${c}</span>`).join('')}</div>`;
  return `<!doctype html><html><head><meta charset="utf-8"><style>
body{margin:0;font:14px sans-serif}
.list-scroll{height:100vh;overflow:auto}
.row{display:grid;grid-template-columns:1.3fr 2.4fr 2fr 84px 76px;height:38px;align-items:center;border-bottom:1px solid #f2ece3}
.row span{padding:0 8px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis}
</style></head><body><div class="list-scroll"><div class="list-body">${row.repeat(rows)}</div></div></body></html>`;
}
