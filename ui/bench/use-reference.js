// The reference page's own behaviour, the least a page can do for the same
// operations: a click on a row puts a document given in advance
// (window.__refDocs, by the row's id) into the reader's frame; the search
// box waits as long as the client's page does after a key and then shows a
// screenful of plain rows.
(() => {
  window.__use.reference = true;
  const rowsHtml = document.querySelector('.list-body').innerHTML;
  document.querySelector('.list-scroll').addEventListener('click', (e) => {
    const row = e.target.closest('.msg-row');
    const doc = row && window.__refDocs?.[Number(row.dataset.id)];
    if (!doc) return;
    document.querySelector('.reader-subject').textContent = row.querySelector('.cell.subject').textContent;
    document.querySelector('.message-frame').srcdoc = doc;
  });
  let wait = null;
  document.querySelector('.search-box input').addEventListener('input', (e) => {
    const text = e.target.value;
    clearTimeout(wait);
    wait = setTimeout(() => {
      const body = document.querySelector('.list-body');
      body.innerHTML = text === '' ? rowsHtml : rowsHtml.split('</div>\n').slice(0, 30).join('</div>\n');
      document.querySelector('.list-head').textContent = text === '' ? 'Inbox' : `ref:${text}`;
    }, 70);
  });
})();
