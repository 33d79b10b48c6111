import { BookOpen, FileText, LoaderCircle } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { DBKnowledgeDoc } from '../../lib/api';
import { useServices } from '../../lib/frame/context';
import { DocCard } from './DocCard';
import { DocPager } from './DocPager';
import { DocSearchRow } from './DocSearchRow';
import { DocSummaryBar } from './DocSummaryBar';
import { deleteQuestion, downloadAddress, filterDocs, PAGE_SIZE, summarize, type DocFilter } from './docView';

export function DocumentsPage() {
  const { api, notify } = useServices();
  const [docs, setDocs] = useState<DBKnowledgeDoc[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState('');
  const [type, setType] = useState<DocFilter>('all');
  const [expanded, setExpanded] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [page, setPage] = useState(1);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      setDocs((await api.getDBKnowledgeDocs()) ?? []);
      setPage(1);
    } catch (err) {
      console.error('document load failed:', err);
      notify.error('문서 목록을 불러오지 못했습니다.');
    }
    setLoading(false);
  }, [api, notify]);

  useEffect(() => {
    void load();
  }, [load]);

  const filtered = useMemo(() => filterDocs(docs, search, type), [docs, search, type]);
  const summary = useMemo(() => summarize(docs), [docs]);
  const pages = Math.max(1, Math.ceil(filtered.length / PAGE_SIZE));
  const shown = filtered.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE);

  const remove = async (doc: DBKnowledgeDoc) => {
    if (!window.confirm(deleteQuestion(doc.title))) return;
    setDeleting(doc.id);
    try {
      await api.deleteDBKnowledgeDoc(doc.id);
      notify.success('문서가 삭제되었습니다.');
      setDocs((current) => current.filter((d) => d.id !== doc.id));
      setPage(1);
      setExpanded((current) => (current === doc.id ? null : current));
    } catch (err) {
      console.error('document deletion failed:', err);
      notify.error('삭제에 실패했습니다.');
    }
    setDeleting(null);
  };

  const download = (doc: DBKnowledgeDoc) => {
    api.openExternalURL(downloadAddress(doc.file_url)).catch((err: unknown) => console.error('download failed:', err));
  };

  return (
    <div className="flex h-full min-h-[36rem] flex-col gap-4">
      <header className="flex flex-wrap items-center justify-between gap-x-6 gap-y-2">
        <h1 className="flex items-center gap-2 text-2xl font-extrabold text-slate-800 dark:text-white">
          <BookOpen size={26} className="text-indigo-600 dark:text-indigo-400" />
          문서 관리
        </h1>
        <p className="text-sm text-slate-500 dark:text-slate-400">
          지식베이스(업무 규칙/정보)에 등록된 문서를 조회하고 삭제할 수 있습니다.
        </p>
      </header>
      {docs.length > 0 && <DocSummaryBar summary={summary} onRefresh={() => void load()} />}
      <DocSearchRow
        search={search}
        type={type}
        filteredCount={filtered.length}
        totalCount={docs.length}
        onSearch={(text) => {
          setSearch(text);
          setPage(1);
        }}
        onType={(next) => {
          setType(next);
          setPage(1);
        }}
      />
      <div className="min-h-0 flex-1 space-y-2 overflow-auto">
        {loading ? (
          <div className="flex flex-col items-center justify-center gap-3 py-16 text-slate-500 dark:text-slate-400">
            <LoaderCircle size={28} className="animate-spin text-indigo-600" />
            문서를 불러오는 중...
          </div>
        ) : filtered.length === 0 ? (
          <div className="flex flex-col items-center justify-center gap-3 py-16 text-slate-400">
            <FileText size={36} />
            {docs.length === 0 ? '등록된 문서가 없습니다.' : '검색 결과가 없습니다.'}
          </div>
        ) : (
          <>
            {shown.map((doc) => (
              <DocCard
                key={doc.id}
                doc={doc}
                expanded={expanded === doc.id}
                deleting={deleting === doc.id}
                onToggle={() => setExpanded((current) => (current === doc.id ? null : doc.id))}
                onDelete={() => void remove(doc)}
                onDownload={() => download(doc)}
              />
            ))}
            {pages > 1 && <DocPager page={page} pages={pages} onPage={setPage} />}
          </>
        )}
      </div>
    </div>
  );
}
