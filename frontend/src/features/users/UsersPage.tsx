import { LoaderCircle, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Card } from '../../components/Card';
import type { DBUser } from '../../lib/api';
import { useServices } from '../../lib/frame/context';
import { BulkBar } from './BulkBar';
import { PasswordForm } from './PasswordForm';
import { PositionForm } from './PositionForm';
import { TabButton } from './TabButton';
import {
  askDeactivate,
  askDeactivateFiltered,
  askHardDelete,
  askHardDeleteAll,
  askReactivate,
  type UserActionContext,
} from './userActions';
import { UserFilterBar } from './UserFilterBar';
import { UserPager } from './UserPager';
import { UserTable } from './UserTable';
import { clampPage, filterUsers, listOf, pageCount, pageOf, sameList, type UserFilter, type UserTab } from './userView';

const QUIET_RELOAD_MS = 30_000;
const NO_FILTER: UserFilter = { search: '', field: 'name', role: '', grade: '', classNum: '' };

export function UsersPage() {
  const { api, notify } = useServices();
  const [active, setActive] = useState<DBUser[]>([]);
  const [inactive, setInactive] = useState<DBUser[]>([]);
  const [tab, setTab] = useState<UserTab>('active');
  const [loading, setLoading] = useState(true);
  const [page, setPage] = useState(1);
  const [filter, setFilter] = useState<UserFilter>(NO_FILTER);
  // The comparison of a fresh answer with the lists on screen needs their latest value
  // even inside a load that began before the last change.
  const shown = useRef({ active, inactive });

  const load = useCallback(
    async (quiet: boolean) => {
      if (!quiet) setLoading(true);
      try {
        const [nextActive, nextInactive] = await Promise.all([api.getDBUsers(), api.getInactiveDBUsers()]);
        const a = listOf(nextActive);
        const i = listOf(nextInactive);
        if (!sameList(a, shown.current.active)) {
          shown.current.active = a;
          setActive(a);
        }
        if (!sameList(i, shown.current.inactive)) {
          shown.current.inactive = i;
          setInactive(i);
        }
      } catch (err) {
        if (!quiet) notify.error('사용자 목록을 불러오지 못했습니다.');
        else console.error('quiet user load failed:', err);
      }
      setLoading(false);
    },
    [api, notify],
  );

  useEffect(() => {
    void load(false);
    const timer = setInterval(() => void load(true), QUIET_RELOAD_MS);
    return () => clearInterval(timer);
  }, [load]);

  const reload = useCallback(() => void load(false), [load]);
  const ctx: UserActionContext = useMemo(() => ({ api, notify, reload }), [api, notify, reload]);

  const list = tab === 'active' ? active : inactive;
  const filtered = useMemo(() => filterUsers(list, filter), [list, filter]);
  const pages = pageCount(filtered.length);
  const shownPage = clampPage(page, pages);
  const rows = pageOf(filtered, shownPage);
  // A load that shrank the list moves the page itself, so that a later growth does not jump back.
  useEffect(() => {
    if (shownPage !== page) setPage(shownPage);
  }, [shownPage, page]);

  const changeFilter = (change: Partial<UserFilter>) => {
    setFilter((current) => ({ ...current, ...change }));
    setPage(1);
  };
  const chooseTab = (next: UserTab) => {
    setTab(next);
    setPage(1);
  };

  const actions = {
    onDeactivate: (user: DBUser) => askDeactivate(ctx, user),
    onReactivate: (user: DBUser) => askReactivate(ctx, user),
    onHardDelete: (user: DBUser) => askHardDelete(ctx, user),
    onPassword: (user: DBUser) =>
      notify.custom((id) => <PasswordForm noticeId={id} userId={user.id} api={api} notify={notify} />),
    onPosition: (user: DBUser) =>
      notify.custom((id) => (
        <PositionForm noticeId={id} userId={user.id} current={user.position} api={api} notify={notify} reload={reload} />
      )),
  };

  return (
    <div className="flex h-full min-h-[36rem] flex-col gap-4">
      <header className="flex items-center justify-between gap-4">
        <h1 className="text-2xl font-extrabold text-slate-800 dark:text-white">사용자 관리</h1>
        <button
          type="button"
          onClick={reload}
          className="inline-flex items-center gap-2 rounded-xl border border-slate-300 bg-white px-4 py-2 text-sm font-semibold hover:bg-slate-100 dark:border-slate-700 dark:bg-slate-900 dark:hover:bg-slate-800"
        >
          <RefreshCw size={16} />
          새로고침
        </button>
      </header>
      <div role="tablist" className="flex gap-1 border-b border-slate-200 dark:border-slate-800">
        <TabButton label="활성 사용자 " count={active.length} chosen={tab === 'active'} tint="indigo" onChoose={() => chooseTab('active')} />
        <TabButton label="비활성 사용자 " count={inactive.length} chosen={tab === 'inactive'} tint="rose" onChoose={() => chooseTab('inactive')} />
      </div>
      <UserFilterBar filter={filter} onChange={changeFilter} />
      <BulkBar
        tab={tab}
        filteredCount={filtered.length}
        inactiveCount={inactive.length}
        onDeactivateFiltered={() => askDeactivateFiltered(ctx, filtered)}
        onDeleteAllInactive={() => askHardDeleteAll(ctx, inactive.length)}
      />
      <Card className="flex min-h-0 flex-1 flex-col overflow-hidden">
        {loading ? (
          <div className="flex flex-1 items-center justify-center py-16">
            <LoaderCircle size={32} className="animate-spin text-indigo-600" aria-label="불러오는 중" />
          </div>
        ) : (
          <UserTable rows={rows} tab={tab} actions={actions} />
        )}
        {!loading && pages > 1 && <UserPager page={shownPage} pages={pages} onPage={setPage} />}
      </Card>
    </div>
  );
}
