import { BookOpen, ChartColumn, Headset, Settings, Users, type LucideIcon } from 'lucide-react';
import type { PageKey } from '../lib/frame/state';

export interface PageEntry {
  key: PageKey;
  label: string;
  icon: LucideIcon;
}

/** The five pages in navigation order; every load starts on the first. */
export const PAGES: readonly PageEntry[] = [
  { key: 'status', label: '시스템 상태', icon: ChartColumn },
  { key: 'settings', label: '서버 설정', icon: Settings },
  { key: 'users', label: '사용자 관리', icon: Users },
  { key: 'documents', label: '문서 관리', icon: BookOpen },
  { key: 'help_request', label: '지원 요청', icon: Headset },
];
